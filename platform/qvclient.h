/* qvclient.h - the C client library of Quorvane (shared library
 * "quorvane-client").
 *
 * Stands in for FindWindow, SendMessageTimeout, PostMessage, WM_SETTEXT and
 * WM_COPYDATA as a calling program uses them with the running module: find
 * the module by its main class name ("QUORVANE:MAIN" + instance identifier),
 * send or post it messages, and open an endpoint, a window handle of the
 * calling program's own that the module can register (message 1027) and to
 * which it sends the return message and WM_COPYDATA at the end of an
 * interaction.
 *
 * Guarantees:
 * - Plain C ABI, callable from any language; no exception crosses it.
 * - Every function returns QV_OK (0) or a negative QV_ERR_* code;
 *   qv_last_error() gives the detail of the calling thread's last failure.
 * - A send never waits longer than its time-out; a post returns once the
 *   module's socket holds it, so it is delivered even if the caller exits
 *   right after.
 * - Handles are (process id << 8) | index, the same numbers the module uses.
 * - Text is passed as the module's Windows-1252 bytes, NUL-terminated.
 * - Only processes of the same user can talk to each other.
 * Functions are thread-safe unless said otherwise. The runtime folder is the
 * module's ($QUORVANE_RUN_DIR, else $XDG_RUNTIME_DIR/quorvane, else
 * <module folder>/run).
 */
#ifndef QUORVANE_PLATFORM_QVCLIENT_H_
#define QUORVANE_PLATFORM_QVCLIENT_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QV_API __attribute__((visibility("default")))

/* Return codes. */
#define QV_OK 0
#define QV_ERR_ARGUMENT (-1)  /* invalid handle, name, pointer or payload */
#define QV_ERR_NOT_FOUND (-2) /* no running copy of the class, no such process or window */
#define QV_ERR_TIMEOUT (-3)   /* the peer did not answer within the time-out */
#define QV_ERR_REFUSED (-4)   /* the peer broke the protocol or closed without answering */
#define QV_ERR_SYSTEM (-5)    /* runtime folder or system call failure */
#define QV_ERR_TOO_BIG (-6)   /* payload larger than QV_MAX_PAYLOAD */
#define QV_ERR_BUSY (-7)      /* no endpoint left, or this process serves its windows already */
#define QV_ERR_GONE (-8)      /* the process an endpoint watches has ended (qv_watch) */

/* Largest text or data block that travels with one message. */
#define QV_MAX_PAYLOAD (16u << 20)
/* Time-out used when a send is given 0 or a negative value, in milliseconds. */
#define QV_DEFAULT_TIMEOUT_MS 5000

/* Message numbers kept from Windows. */
#define QV_WM_SETTEXT 0x000C
#define QV_WM_COPYDATA 0x004A

/* Kinds of data that travel with a message. */
#define QV_PAYLOAD_NONE 0
#define QV_PAYLOAD_TEXT 1 /* WM_SETTEXT-style text, Windows-1252, no NUL inside */
#define QV_PAYLOAD_DATA 2 /* WM_COPYDATA-style block with its dwData */

typedef int32_t qv_hwnd;

/* A message received by an endpoint. */
typedef struct qv_message {
  qv_hwnd hwnd; /* the endpoint's handle it was addressed to */
  uint32_t msg; /* message number */
  uint64_t wparam;
  int64_t lparam;   /* as sent; 0 when a payload travels */
  int sent;         /* 1 when sent (the sender waited for the answer), 0 when posted */
  int payload_kind; /* QV_PAYLOAD_* */
  uint64_t dw_data; /* dwData of a QV_PAYLOAD_DATA block */
  uint32_t size;    /* bytes at data */
  const char* data; /* payload bytes followed by a NUL; NULL without payload */
} qv_message;

/* Answers a message sent to an endpoint; called on the endpoint's service
 * thread, so it must return promptly and must not close its own endpoint or
 * send to an endpoint of this process. |m| and its data are valid during the
 * call only. The message is queued for qv_wait as well. */
typedef int64_t (*qv_send_handler)(void* user, const qv_message* m);

typedef struct qv_endpoint qv_endpoint;

/* Finds the running copy of |class_name| (e.g. "QUORVANE:MAIN"): QV_OK with
 * its main window in |out|; QV_ERR_NOT_FOUND when none runs; QV_ERR_TIMEOUT
 * when a copy holds the name but does not answer within |timeout_ms| (a copy
 * that is starting is waited for). */
QV_API int qv_find_window(const char* class_name, int timeout_ms, qv_hwnd* out);

/* Sends |msg| to window |h| and waits at most |timeout_ms| for its answer,
 * stored in |result| (may be NULL). */
QV_API int qv_send(qv_hwnd h, uint32_t msg, uint64_t wparam, int64_t lparam, int timeout_ms,
                   int64_t* result);
/* Same, with |text| travelling as lParam (as WM_SETTEXT carries it). */
QV_API int qv_send_text(qv_hwnd h, uint32_t msg, uint64_t wparam, const char* text, int timeout_ms,
                        int64_t* result);
/* Same, with a block of |size| bytes and |dw_data| travelling as the
 * COPYDATASTRUCT of WM_COPYDATA. |data| may be NULL when |size| is 0. */
QV_API int qv_send_data(qv_hwnd h, uint32_t msg, uint64_t wparam, uint64_t dw_data,
                        const void* data, uint32_t size, int timeout_ms, int64_t* result);

/* Posts |msg| to window |h|: QV_OK once the receiving process holds it. A
 * post to a window that no longer exists is dropped on arrival. */
QV_API int qv_post(qv_hwnd h, uint32_t msg, uint64_t wparam, int64_t lparam);
QV_API int qv_post_text(qv_hwnd h, uint32_t msg, uint64_t wparam, const char* text);
QV_API int qv_post_data(qv_hwnd h, uint32_t msg, uint64_t wparam, uint64_t dw_data,
                        const void* data, uint32_t size);

/* Opens an endpoint: a window handle of this process (qv_endpoint_hwnd) that
 * other processes can send and post to. Sends are answered by |handler|
 * (NULL: answered 0); every message is queued for qv_wait. Up to 255
 * endpoints per process. QV_ERR_BUSY when the table is full or when this
 * process already serves windows of a message loop (HoteIpc). */
QV_API int qv_open(qv_send_handler handler, void* user, qv_endpoint** out);
/* The endpoint's handle (0 for NULL). */
QV_API qv_hwnd qv_endpoint_hwnd(const qv_endpoint* ep);
/* Takes the next received message, waiting at most |timeout_ms| (negative:
 * no limit; 0: only look). QV_ERR_TIMEOUT when none came; QV_ERR_GONE at once
 * when the process |ep| watches has ended and every message it sent before
 * was taken (qv_watch). |out->data| stays valid until the next qv_wait or
 * qv_close on |ep|. Not to be called concurrently on one endpoint. */
QV_API int qv_wait(qv_endpoint* ep, int timeout_ms, qv_message* out);
/* Watches the process of window |h| for |ep|, so that a caller waiting for
 * the module's answer learns of its death at once instead of at its own
 * time-out: once that process ends (the connection the watch holds to it
 * hangs up and its socket no longer answers), qv_wait on |ep| delivers what
 * it had sent, then returns QV_ERR_GONE, and keeps doing so until the next
 * qv_watch. One watch per endpoint: a new call replaces it; |h| 0 ends it.
 * A caller that registered |ep| with the module (message 1027) watches the
 * module's main window. QV_ERR_NOT_FOUND when that process is not running.
 * Not to be called from inside a send handler. */
QV_API int qv_watch(qv_endpoint* ep, qv_hwnd h);
/* Closes |ep|: its handle stops answering; once this returns its handler is
 * not running and will not be called again (do not call it from inside the
 * handler). Messages still queued are dropped. NULL is ignored. */
QV_API void qv_close(qv_endpoint* ep);

/* Text of a QV_* code. */
QV_API const char* qv_strerror(int code);
/* Detail of the calling thread's last failure ("" when none); valid until the
 * thread's next call. */
QV_API const char* qv_last_error(void);
/* Uses |path| as the runtime folder (NULL or "": back to the default);
 * $QUORVANE_RUN_DIR still wins. */
QV_API int qv_set_runtime_dir(const char* path);
/* Receives the library's reports (refused peers, bad frames, dropped
 * messages), from any thread; NULL restores the default (stderr). */
QV_API void qv_set_report(void (*report)(void* user, const char* line), void* user);

#ifdef __cplusplus
}
#endif

#endif /* QUORVANE_PLATFORM_QVCLIENT_H_ */
