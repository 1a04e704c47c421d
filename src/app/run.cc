#include "app/run.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "host/facilities/dialog_facility.h"
#include "host/facilities/fs_facility.h"
#include "host/facilities/log_facility.h"
#include "host/facilities/resource_table.h"
#include "host/facilities/shell_facility.h"
#include "host/facilities/store_facility.h"
#include "lib/assets/page_assets.h"
#include "lib/commands/command_surface.h"
#include "app/renderer_environment.h"
#include "app/standard_streams.h"

namespace quillmere {
namespace {

void WriteErrorLine(const std::string& text) {
  // Without an attached stream the write fails quietly, as it should.
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
}

int RunSteps(host::HostBuilder builder, const StartupParts& parts) {
  EmbeddedAssetTable assets = parts.asset_table();
  auto context = BuildContextOnThread(std::move(assets), parts.build_context, parts.context_stack_size);
  if (!context) {
    WriteErrorLine(context.error().message);
    if (context.error().kind == ContextThreadFailure::Kind::kBuildFailed) {
      WriteErrorLine("the application context failed during its creation");
    }
    return kStartupFailureExitCode;
  }
  if (auto ran = std::move(builder).Run(std::move(*context)); !ran) {
    WriteErrorLine("running the application failed: " + ran.error());
    return kStartupFailureExitCode;
  }
  return 0;
}

// Nothing may escape to the program entry: a failure here is a start-up failure.
int StartupFailed(const std::exception& error) {
  WriteErrorLine(std::string("start-up failed: ") + error.what());
  return kStartupFailureExitCode;
}

host::HostBuilder AssembleHost() {
  host::HostBuilder builder;
  // Open stores and line readers are resources that the page releases by id.
  auto resources = std::make_shared<host::ResourceTable>();
  builder.AddFacility(std::make_unique<host::LogFacility>());
  builder.AddFacility(std::make_unique<host::DialogFacility>());
  builder.AddFacility(std::make_unique<host::FsFacility>(resources));
  builder.AddFacility(std::make_unique<host::ShellFacility>());
  builder.AddFacility(std::make_unique<host::StoreFacility>(resources));
  builder.AddFacility(std::make_unique<host::ResourcesFacility>(resources));
  builder.SetCommandHandler(
      [surface = CommandSurface()](std::string_view name, const CommandPayload& payload,
                                   Responder& responder) { return surface.Handle(name, payload, responder); });
#ifdef QUILLMERE_AUTOMATION
  builder.AllowAutomation();
#endif
  return builder;
}

}  // namespace

int run() {
  // Before anything opens a file: a closed stream must not lend its number to one.
  AttachNullDeviceToClosedStandardStreams();
#ifndef QUILLMERE_AUTOMATION
  // Before the context thread starts and before GTK reads the environment.
  // The automation build leaves the engine's defaults (see main_window.cc).
  ChooseSoftwareRendering();
#endif
  try {
    return RunAssembledHost(AssembleHost(), StartupParts{EmbeddedPageAssets, build_application_context});
  } catch (const std::exception& error) {
    return StartupFailed(error);
  }
}

int RunAssembledHost(host::HostBuilder builder, const StartupParts& parts) {
  try {
    return RunSteps(std::move(builder), parts);
  } catch (const std::exception& error) {
    return StartupFailed(error);
  }
}

}  // namespace quillmere
