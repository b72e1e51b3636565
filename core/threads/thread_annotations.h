// Clang's thread-safety annotations: which lock guards a field, which locks a function needs,
// takes or gives back. Checked by -Wthread-safety in clang builds; nothing elsewhere.
#pragma once

#if defined(__clang__)
#define WYRM_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define WYRM_THREAD_ANNOTATION(x)
#endif

/// A type whose objects are locks.
#define WYRM_CAPABILITY(name) WYRM_THREAD_ANNOTATION(capability(name))
/// A guard object that holds a lock for its lifetime.
#define WYRM_SCOPED_CAPABILITY WYRM_THREAD_ANNOTATION(scoped_lockable)
/// The field is read and written only under the lock.
#define WYRM_GUARDED_BY(lock) WYRM_THREAD_ANNOTATION(guarded_by(lock))
/// What the pointer points at is read and written only under the lock.
#define WYRM_PT_GUARDED_BY(lock) WYRM_THREAD_ANNOTATION(pt_guarded_by(lock))
/// The caller holds the locks.
#define WYRM_REQUIRES(...) WYRM_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
/// The caller must not hold the locks (the function takes them).
#define WYRM_EXCLUDES(...) WYRM_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define WYRM_ACQUIRE(...) WYRM_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define WYRM_RELEASE(...) WYRM_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define WYRM_TRY_ACQUIRE(...) WYRM_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
/// The same for locks that readers share.
#define WYRM_REQUIRES_SHARED(...) WYRM_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
#define WYRM_ACQUIRE_SHARED(...) WYRM_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define WYRM_RELEASE_SHARED(...) WYRM_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
#define WYRM_TRY_ACQUIRE_SHARED(...) WYRM_THREAD_ANNOTATION(try_acquire_shared_capability(__VA_ARGS__))
/// The function returns the lock named.
#define WYRM_RETURN_CAPABILITY(lock) WYRM_THREAD_ANNOTATION(lock_returned(lock))
/// The lock calls themselves and code whose locking the analysis cannot follow (a lock chosen
/// at run time, a lock held across calls); each use says why.
#define WYRM_NO_THREAD_SAFETY_ANALYSIS WYRM_THREAD_ANNOTATION(no_thread_safety_analysis)
