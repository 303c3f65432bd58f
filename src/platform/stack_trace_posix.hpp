#pragma once
// The Linux stack trace's way to throw without the runtime's throw function.

#include <typeinfo>

namespace programmer {

// Throws the exception object (made by __cxa_allocate_exception) the way the
// C++ runtime's __cxa_throw does, through the unwinder, without recording the
// chain of calls. The wrapped throw falls back to it when it cannot find the
// runtime's own throw function: the exception still flies, the trace then
// shows only the frames at the handler.
[[noreturn]] void ThrowUnrecorded(void* object, std::type_info* type, void (*destructor)(void*));

}  // namespace programmer
