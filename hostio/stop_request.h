// What both platforms' stop-signal handlers do at a stop request, kept in
// stop_signals_common.cpp: record it and call the hook. Safe in a handler.
#pragma once

namespace kvhost {

void NoteStopRequest();
// Forgets an earlier request (a new installation) and drops the hook.
void ResetStopRequest();

}  // namespace kvhost
