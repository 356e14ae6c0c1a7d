// The shared library's load and unload handlers: the attach steps run before the host's first
// call, the detach steps after its last.
#include "frame/lifecycle.h"

namespace {

__attribute__((constructor)) void library_attach() {
    klv::frame::process_attach();
}

__attribute__((destructor)) void library_detach() {
    klv::frame::process_detach();
}

} // namespace
