// How the window's engine draws, chosen for this process before GTK starts:
// the page is a small form that software drawing serves sooner than a GL
// context and DMA-BUF buffers shared with the web process.
#ifndef QUILLMERE_APP_RENDERER_ENVIRONMENT_H_
#define QUILLMERE_APP_RENDERER_ENVIRONMENT_H_

namespace quillmere {

/// Sets GDK_GL=disable and WEBKIT_DISABLE_DMABUF_RENDERER=1 in this process's
/// environment, each only when it is not set already (a user's own choice
/// stands). Must run before GTK is initialised and before any other thread
/// reads the environment; the web processes inherit the values.
void ChooseSoftwareRendering();

}  // namespace quillmere

#endif  // QUILLMERE_APP_RENDERER_ENVIRONMENT_H_
