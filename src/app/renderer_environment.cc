/*
 * Sets two rendering variables, keeping any value a user already set.
 */
#include "app/renderer_environment.h"

#include <stdlib.h>

namespace quillmere {

void ChooseSoftwareRendering() {
  constexpr int kKeepExisting = 0;
  setenv("GDK_GL", "disable", kKeepExisting);
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", kKeepExisting);
}

}  // namespace quillmere
