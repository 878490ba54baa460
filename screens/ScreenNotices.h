// How the screen model tells its listener lists: from the last listener to
// the first (window listeners from the first to the last). A listener may
// leave its list while it is told; the walk then skips the places that are
// gone. Threads: the model's one thread.
#pragma once

template <class List, class Notice>
void tellFromLast(const List& listeners, Notice notice) {
  for (int i = listeners.getCount() - 1; i >= 0; --i) {
    if (i < listeners.getCount()) notice(listeners[i]);
  }
}

template <class List, class Notice>
void tellFromFirst(const List& listeners, Notice notice) {
  for (int i = 0; i < listeners.getCount(); ++i) notice(listeners[i]);
}
