// Requests to end the program (SIGINT, SIGTERM, SIGHUP, SIGQUIT) that must
// not cut a pair of writes in two, such as a keyring item and the catalogue
// row naming it. While a Hold lives, such a signal is kept; when the last Hold
// ends, the program ends by it, exactly as it would have without the hold.
// Outside a hold nothing changes: the program ends by the signal at once.
//
// A handler rather than a blocked signal mask, because libraries start
// threads of their own (the D-Bus client's), and a process-wide signal goes
// to any thread that does not block it.
//
// Holds may nest and may be taken on any thread; the state is one lock-free
// atomic, so the handler is async-signal-safe.
#pragma once

namespace tarvex::termination {

// Catches the four signals where they still have their default action (an
// ignored one, as under nohup, stays ignored). Until this is called, and in
// programs that never call it, a Hold changes nothing.
void catch_requests();

// True while a signal kept during a hold waits for the last hold to end: a
// wait that may last (for a lock another program holds) gives up then, so
// that the program ends soon and changes nothing more. Async-signal-safe.
bool requested();

class Hold {
 public:
  Hold();
  ~Hold();
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
};

}  // namespace tarvex::termination
