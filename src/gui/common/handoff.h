// Marks for ThreadSanitizer at the points where work crosses threads through Qt.
//
// Qt hands queued events and thread-pool tasks over under its own locks, inside a library that
// is not built with ThreadSanitizer, so the sanitizer cannot see that the receiving thread
// reads what the sending thread wrote only afterwards, and reports every hand-over as a race.
// The sending thread marks the object it hands over as released once it is complete, and the
// receiving thread marks it acquired before touching it. Outside ThreadSanitizer builds the
// marks are nothing.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define SMSDESK_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define SMSDESK_THREAD_SANITIZER 1
#endif
#endif

#ifdef SMSDESK_THREAD_SANITIZER
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace smsdesk::gui {

inline void markHandedOver(void* object) {
#ifdef SMSDESK_THREAD_SANITIZER
  __tsan_release(object);
#else
  (void)object;
#endif
}

inline void markTakenOver(void* object) {
#ifdef SMSDESK_THREAD_SANITIZER
  __tsan_acquire(object);
#else
  (void)object;
#endif
}

}  // namespace smsdesk::gui
