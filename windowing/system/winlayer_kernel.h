#pragma once
// Kernel objects of the layer: threads, events, events that can be waited on together
// (socket events), child processes, and the common waits and CloseHandle. Every call may come
// from any thread. A HANDLE is a key into a table of live handles: a closed, foreign or made-up
// handle is refused with the call's failure value, never read.
//
// Waits answer WAIT_OBJECT_0 (or the ready index), WAIT_TIMEOUT or WAIT_FAILED; INFINITE waits
// without limit. Timed waits end at a deadline on the monotonic clock.

#include "windowing/system/winlayer_types.h"

typedef DWORD (*LPTHREAD_START_ROUTINE)(void* parameter);

// ---- threads -------------------------------------------------------------------------------

// Starts fn(parameter) on a new thread. Attributes, stack size and flags are not used. The
// handle is signalled once fn has returned; it holds two references, the caller's and the
// thread's own, so the record lives until both CloseHandle and the thread's end. When threadId
// is given it receives the id that GetCurrentThreadId answers on the new thread. Null for a null
// function or when no thread could be started.
HANDLE CreateThread(void* attributes, size_t stackSize, LPTHREAD_START_ROUTINE fn, void* parameter,
                    DWORD flags, DWORD* threadId);
// The calling thread's kernel id (unique among live threads).
DWORD GetCurrentThreadId();
// Priority p becomes p + 31 clamped to the policy's range; above 14 asks for the first-in,
// first-out real-time policy. TRUE when the system applied it: real-time without the privilege
// for it, a finished thread or a bad handle answer FALSE.
BOOL SetThreadPriority(HANDLE thread, int priority);

// ---- events --------------------------------------------------------------------------------

// A manual-reset event stays signalled until ResetEvent and releases every waiter; an
// auto-reset event releases one waiter and clears itself. Attributes and name are not used.
HANDLE CreateEvent(void* attributes, BOOL manualReset, BOOL initialState, const char* name);
// The same over a local socket pair, so that several can be waited on together with
// WaitForAnySocketObject; at most one wake-up byte is ever pending. Null when no socket pair.
HANDLE CreateEventAsSocket(void* attributes, BOOL manualReset, BOOL initialState, const char* name);
// For events and socket events; FALSE for any other handle.
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// ---- waits and closing ---------------------------------------------------------------------

// Threads: signalled once finished. Events: see above. Processes: signalled once ended.
DWORD WaitForSingleObject(HANDLE handle, DWORD ms);
// The index (in argument order) of the first ready socket event among handles[0..count);
// other handles are not watched. WAIT_TIMEOUT when nothing is watched or nothing got ready.
DWORD WaitForAnySocketObject(int count, HANDLE* handles, DWORD ms);
// Drops one reference; the last one releases the object. FALSE for a bad handle.
BOOL CloseHandle(HANDLE handle);

// ---- child processes -----------------------------------------------------------------------

// Flag of the stream argument of WINLAYER_ReadWriteProcessIO: read without blocking.
constexpr int WINLAYER_PROCESSIO_NOBLOCK = 0x1000000;

// Starts the program at path (not searched in PATH) with argc arguments after it; null
// arguments count as "". With redirect the child's standard input, output and error are pipes
// reached through WINLAYER_ReadWriteProcessIO; without, it shares the host's. Null when the
// program could not be started. A child still running when its handle is released is reaped
// when it ends, never left a zombie.
HANDLE WINLAYER_CreateProcessIO(const char* path, int argc, const char* const* argv, bool redirect);
HANDLE WINLAYER_CreateProcess(const char* path, int argc, const char* const* argv);
// Stream 0 writes buffer[0..length) to the child's input and answers the bytes really written
// (fewer, or 0, once the child has closed it: never a SIGPIPE in the host). Streams 1 and 2
// read its output and error: blocking reads wait for length bytes or the end of the stream;
// length below 1 reads up to 32,768 bytes and discards them. With WINLAYER_PROCESSIO_NOBLOCK
// a read answers 0 at once when nothing is waiting. Answers the bytes moved, 0 for a bad handle,
// stream or missing pipe.
int WINLAYER_ReadWriteProcessIO(HANDLE process, int stream, char* buffer, int length);
// The exit status, or the signal number that ended the child; -1 bad handle, -2 the status
// could not be had, -3 still running.
int WINLAYER_GetProcessExitCode(HANDLE process);
// Asks the child to end (SIGTERM). 0 when asked or already ended, -1 bad handle, -2 failure.
int WINLAYER_TerminateProcess(HANDLE process);
// Bringing another application to the front is the window manager's on Linux: does nothing.
void WINLAYER_MakeProcessFront(HANDLE process);

// ---- thread set-up of the platform's frameworks --------------------------------------------
// GTK and GLib need no switch into a multithreaded mode and have no autorelease pools: these
// do nothing (InitAutoRelease answers null).

void WINLAYER_EnsureMultithreadedCocoa();
void* WINLAYER_InitAutoRelease();
void WINLAYER_QuitAutoRelease(void* pool);
// Runs fn(parameter) on a detached thread; no handle, the id is not written. TRUE when the
// thread started.
BOOL CreateThreadNS(void* attributes, size_t stackSize, LPTHREAD_START_ROUTINE fn, void* parameter,
                    DWORD flags, DWORD* threadId);
