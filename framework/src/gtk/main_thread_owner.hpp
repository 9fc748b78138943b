// Which thread is the main thread: the first one that claims it.
// claim_main_thread(): the thread that runs the event loop, before it touches GTK.
#pragma once

namespace fw::detail {

// Makes the calling thread the main thread unless another one already is; true when the calling
// thread is the main thread afterwards.
bool claim_main_thread();

}  // namespace fw::detail
