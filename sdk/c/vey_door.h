/* vey_door.h — a game's client for the vey door: the local socket through which a game learns who
 * is playing, asks the player to approve a signature, gets a sign-in proof for its own server, and
 * finds its title's addresses. One header, C99 and POSIX, nothing else.
 *
 * In exactly one source file, before including it:
 *
 *     #define VEY_DOOR_IMPLEMENTATION
 *     #include "vey_door.h"
 *
 * With -std=c99, POSIX names need _POSIX_C_SOURCE 200809L defined before the first system header
 * of that file; this header defines it when it comes first.
 *
 *     vey_door door;
 *     if (vey_door_connect(&door, NULL, 5000) != 0) { puts(door.reason); return; }
 *     if (vey_door_hello(&door, "wren") == 0 && vey_door_identity(&door) == 0) {
 *       const char *who = vey_door_string(&door, "address");   (NULL: anonymous play)
 *     }
 *     if (vey_door_sign(&door, "vey score\n1200 points", "post your score") == 0) {
 *       puts(vey_door_string(&door, "signature"));
 *     } else if (door.refused_by[0] != '\0') {
 *       ... the player said no: door.reason says so in the door's words ...
 *     }
 *     vey_door_close(&door);
 *
 * Every call returns 0 on success and -1 on failure. On failure door.reason holds the door's own
 * reason text (or, when the door was never reached or stopped answering, what went wrong here),
 * and door.refused_by holds "the player" when the player refused. The whole reply of the last call
 * is door.reply, valid until the next call on the same door.
 *
 * A door is used by one thread at a time. A request that runs out of time closes the connection,
 * since a late reply would otherwise be read as the answer to the next request.
 */
#ifndef VEY_DOOR_H
#define VEY_DOOR_H

#if defined(VEY_DOOR_IMPLEMENTATION) && !defined(_POSIX_C_SOURCE) && !defined(_GNU_SOURCE)
#define _POSIX_C_SOURCE 200809L
#endif

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A JSON value of a reply. Strings and numbers keep their text (numbers as written); a string may
 * hold NUL bytes, so `len` is its length. Members of an object and elements of an array are the
 * `child` list, linked by `next`; a member's name is `key`. */
typedef enum vey_json_type {
  VEY_JSON_NULL,
  VEY_JSON_FALSE,
  VEY_JSON_TRUE,
  VEY_JSON_NUMBER,
  VEY_JSON_STRING,
  VEY_JSON_ARRAY,
  VEY_JSON_OBJECT
} vey_json_type;

typedef struct vey_json {
  vey_json_type type;
  char* key;  /* the member's name inside an object, else NULL */
  char* text; /* string or number text, NUL-terminated; NULL for the other types */
  size_t len; /* bytes of text */
  struct vey_json* child;
  struct vey_json* next;
  struct vey_json* vey_all; /* every node of one document, for freeing */
} vey_json;

/* Parses exactly one JSON value (white space around it allowed) from `len` bytes. On failure
 * returns NULL and writes why into `error` (at most `error_size` bytes, NUL-terminated). Nesting
 * deeper than 64 levels is refused. */
vey_json* vey_json_parse(const char* bytes, size_t len, char* error, size_t error_size);
void vey_json_free(vey_json* root);
/* The member `key` of an object, or NULL. */
const vey_json* vey_json_get(const vey_json* object, const char* key);
/* The text of a string member, or NULL when `key` is absent or not a string. */
const char* vey_json_string(const vey_json* object, const char* key);

#define VEY_DOOR_REASON_SIZE 1024

typedef struct vey_door {
  int fd;
  int timeout_ms;      /* time limit of each request (writing it and reading its reply); <= 0: none */
  int sign_timeout_ms; /* the same for sign, which waits while the player decides (up to 300 s) */
  vey_json* reply;     /* the last reply, until the next call */
  char reason[VEY_DOOR_REASON_SIZE];
  char refused_by[64];
  char* vey_buf; /* bytes read past the last reply */
  size_t vey_len, vey_cap;
} vey_door;

/* Connects to the door at `socket_path`, or when it is NULL where the launcher listens:
 * $VEY_LAUNCHER_SOCKET, else $XDG_RUNTIME_DIR/vey/launcher.sock (when that directory exists),
 * else $HOME/.cache/vey/launcher/launcher.sock, else ./vey-launcher.sock. */
int vey_door_connect(vey_door* door, const char* socket_path, int timeout_ms);
void vey_door_close(vey_door* door);

/* One call per op; NULL leaves an optional member out (the door then uses its default). */
int vey_door_hello(vey_door* door, const char* game);
int vey_door_identity(vey_door* door);
int vey_door_sign(vey_door* door, const char* text, const char* why);
/* issued_at: UNIX seconds, or 0 to let the door use its clock. */
int vey_door_prove(vey_door* door, const char* nonce, const char* server, long long issued_at);
int vey_door_profile(vey_door* door, const char* address);
int vey_door_title(vey_door* door, const char* slug);
int vey_door_servers(vey_door* door, const char* slug);
int vey_door_open(vey_door* door, const char* url);
int vey_door_overlay(vey_door* door, const char* slug);
/* Any request, as one line of JSON without its line feed. */
int vey_door_request(vey_door* door, const char* json, int timeout_ms);

/* A string member of the last reply, or NULL. */
const char* vey_door_string(const vey_door* door, const char* key);

/* Reads one reply line (without its line feed) into door->reply, door->reason and
 * door->refused_by: 0 for a reply with "ok" true, -1 for any other. Used by the calls above;
 * public so that a reply can be checked on its own. */
int vey_door_read_reply(vey_door* door, const char* line, size_t len);

#ifdef __cplusplus
}
#endif

#endif /* VEY_DOOR_H */

#ifdef VEY_DOOR_IMPLEMENTATION
#ifndef VEY_DOOR_IMPLEMENTED
#define VEY_DOOR_IMPLEMENTED

#include <errno.h>
#include <poll.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#ifdef __cplusplus
#define VEY_DOOR_CAST(type, value) static_cast<type>(value)
#if __cplusplus >= 201103L
#define VEY_DOOR_NULL nullptr
#else
#define VEY_DOOR_NULL 0
#endif
extern "C" {
#else
#define VEY_DOOR_CAST(type, value) ((type)(value))
#define VEY_DOOR_NULL NULL
#endif

#define VEY_DOOR_MAX_DEPTH 64
#define VEY_DOOR_MAX_REPLY (16u * 1024u * 1024u)

/* ---- the reply reader ---- */

typedef struct vey_json_reader {
  const char* at;
  const char* end;
  vey_json* all; /* the nodes made so far, newest first */
  char* error;
  size_t error_size;
  int failed;
} vey_json_reader;

static void vey_json_fail(vey_json_reader* r, const char* what) {
  if (r->failed) return;
  r->failed = 1;
  if (r->error != VEY_DOOR_NULL && r->error_size > 0) snprintf(r->error, r->error_size, "%s", what);
}

static vey_json* vey_json_node(vey_json_reader* r, vey_json_type type) {
  vey_json* n = VEY_DOOR_CAST(vey_json*, calloc(1, sizeof(vey_json)));
  if (n == VEY_DOOR_NULL) {
    vey_json_fail(r, "out of memory");
    return VEY_DOOR_NULL;
  }
  n->type = type;
  n->vey_all = r->all;
  r->all = n;
  return n;
}

static void vey_json_space(vey_json_reader* r) {
  while (r->at < r->end && (*r->at == ' ' || *r->at == '\t' || *r->at == '\n' || *r->at == '\r')) ++r->at;
}

static int vey_json_hex4(const char* p, unsigned long* out) {
  unsigned long v = 0;
  int i;
  for (i = 0; i < 4; ++i) {
    char c = p[i];
    v <<= 4;
    if (c >= '0' && c <= '9') {
      v |= VEY_DOOR_CAST(unsigned long, c - '0');
    } else if (c >= 'a' && c <= 'f') {
      v |= VEY_DOOR_CAST(unsigned long, c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      v |= VEY_DOOR_CAST(unsigned long, c - 'A' + 10);
    } else {
      return -1;
    }
  }
  *out = v;
  return 0;
}

static size_t vey_json_utf8(unsigned long cp, char* out) {
  if (cp < 0x80) {
    out[0] = VEY_DOOR_CAST(char, cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = VEY_DOOR_CAST(char, 0xC0 | (cp >> 6));
    out[1] = VEY_DOOR_CAST(char, 0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = VEY_DOOR_CAST(char, 0xE0 | (cp >> 12));
    out[1] = VEY_DOOR_CAST(char, 0x80 | ((cp >> 6) & 0x3F));
    out[2] = VEY_DOOR_CAST(char, 0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = VEY_DOOR_CAST(char, 0xF0 | (cp >> 18));
  out[1] = VEY_DOOR_CAST(char, 0x80 | ((cp >> 12) & 0x3F));
  out[2] = VEY_DOOR_CAST(char, 0x80 | ((cp >> 6) & 0x3F));
  out[3] = VEY_DOOR_CAST(char, 0x80 | (cp & 0x3F));
  return 4;
}

/* A string at r->at (just past its opening quote), decoded into a new buffer. The decoded text is
 * never longer than the source, so the buffer is sized from the closing quote's distance. */
static char* vey_json_string_text(vey_json_reader* r, size_t* len) {
  const char* start = r->at;
  const char* p = start;
  char* out;
  size_t n = 0;
  while (p < r->end && *p != '"') p += (*p == '\\' && p + 1 < r->end) ? 2 : 1;
  if (p >= r->end) {
    vey_json_fail(r, "a string does not end");
    return VEY_DOOR_NULL;
  }
  out = VEY_DOOR_CAST(char*, malloc(VEY_DOOR_CAST(size_t, p - start) + 1));
  if (out == VEY_DOOR_NULL) {
    vey_json_fail(r, "out of memory");
    return VEY_DOOR_NULL;
  }
  p = start;
  while (*p != '"') {
    unsigned char c = VEY_DOOR_CAST(unsigned char, *p);
    if (c < 0x20) {
      vey_json_fail(r, "a control character inside a string");
      free(out);
      return VEY_DOOR_NULL;
    }
    if (c != '\\') {
      out[n++] = *p++;
      continue;
    }
    ++p;
    switch (*p) {
      case '"':
        out[n++] = '"';
        break;
      case '\\':
        out[n++] = '\\';
        break;
      case '/':
        out[n++] = '/';
        break;
      case 'b':
        out[n++] = '\b';
        break;
      case 'f':
        out[n++] = '\f';
        break;
      case 'n':
        out[n++] = '\n';
        break;
      case 'r':
        out[n++] = '\r';
        break;
      case 't':
        out[n++] = '\t';
        break;
      case 'u': {
        unsigned long cp = 0, low = 0;
        if (r->end - p < 5 || vey_json_hex4(p + 1, &cp) != 0) {
          vey_json_fail(r, "a bad \\u escape");
          free(out);
          return VEY_DOOR_NULL;
        }
        p += 4;
        if (cp >= 0xDC00 && cp <= 0xDFFF) {
          vey_json_fail(r, "a lone low surrogate");
          free(out);
          return VEY_DOOR_NULL;
        }
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          /* Six more characters, \uDC00 to \uDFFF, make the pair; the escapes take 12 source bytes
           * for 4 decoded ones, so the buffer still fits. */
          if (r->end - p < 7 || p[1] != '\\' || p[2] != 'u' || vey_json_hex4(p + 3, &low) != 0 || low < 0xDC00 ||
              low > 0xDFFF) {
            vey_json_fail(r, "a lone high surrogate");
            free(out);
            return VEY_DOOR_NULL;
          }
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          p += 6;
        }
        n += vey_json_utf8(cp, out + n);
        break;
      }
      default:
        vey_json_fail(r, "a bad escape in a string");
        free(out);
        return VEY_DOOR_NULL;
    }
    ++p;
  }
  out[n] = '\0';
  r->at = p + 1;
  *len = n;
  return out;
}

static int vey_json_digits(vey_json_reader* r) {
  const char* from = r->at;
  while (r->at < r->end && *r->at >= '0' && *r->at <= '9') ++r->at;
  return r->at > from;
}

static vey_json* vey_json_value(vey_json_reader* r, int depth);

static vey_json* vey_json_number(vey_json_reader* r) {
  const char* from = r->at;
  vey_json* n;
  if (r->at < r->end && *r->at == '-') ++r->at;
  if (r->at < r->end && *r->at == '0') {
    ++r->at;
  } else if (!vey_json_digits(r)) {
    vey_json_fail(r, "not a JSON value");
    return VEY_DOOR_NULL;
  }
  if (r->at < r->end && *r->at == '.') {
    ++r->at;
    if (!vey_json_digits(r)) {
      vey_json_fail(r, "a number without digits after its point");
      return VEY_DOOR_NULL;
    }
  }
  if (r->at < r->end && (*r->at == 'e' || *r->at == 'E')) {
    ++r->at;
    if (r->at < r->end && (*r->at == '+' || *r->at == '-')) ++r->at;
    if (!vey_json_digits(r)) {
      vey_json_fail(r, "a number without digits in its exponent");
      return VEY_DOOR_NULL;
    }
  }
  n = vey_json_node(r, VEY_JSON_NUMBER);
  if (n == VEY_DOOR_NULL) return VEY_DOOR_NULL;
  n->len = VEY_DOOR_CAST(size_t, r->at - from);
  n->text = VEY_DOOR_CAST(char*, malloc(n->len + 1));
  if (n->text == VEY_DOOR_NULL) {
    vey_json_fail(r, "out of memory");
    return VEY_DOOR_NULL;
  }
  memcpy(n->text, from, n->len);
  n->text[n->len] = '\0';
  return n;
}

static int vey_json_word(vey_json_reader* r, const char* word) {
  size_t len = strlen(word);
  if (VEY_DOOR_CAST(size_t, r->end - r->at) < len || memcmp(r->at, word, len) != 0) return 0;
  r->at += len;
  return 1;
}

static vey_json* vey_json_container(vey_json_reader* r, int depth, int object) {
  vey_json* n = vey_json_node(r, object ? VEY_JSON_OBJECT : VEY_JSON_ARRAY);
  vey_json* last = VEY_DOOR_NULL;
  const char closer = object ? '}' : ']';
  if (n == VEY_DOOR_NULL) return VEY_DOOR_NULL;
  ++r->at;
  vey_json_space(r);
  if (r->at < r->end && *r->at == closer) {
    ++r->at;
    return n;
  }
  for (;;) {
    char* key = VEY_DOOR_NULL;
    size_t key_len = 0;
    vey_json* item;
    vey_json_space(r);
    if (object) {
      if (r->at >= r->end || *r->at != '"') {
        vey_json_fail(r, "an object member without a quoted name");
        return VEY_DOOR_NULL;
      }
      ++r->at;
      key = vey_json_string_text(r, &key_len);
      if (key == VEY_DOOR_NULL) return VEY_DOOR_NULL;
      vey_json_space(r);
      if (r->at >= r->end || *r->at != ':') {
        free(key);
        vey_json_fail(r, "an object member without a colon");
        return VEY_DOOR_NULL;
      }
      ++r->at;
    }
    item = vey_json_value(r, depth + 1);
    if (item == VEY_DOOR_NULL) {
      free(key);
      return VEY_DOOR_NULL;
    }
    item->key = key;
    if (last == VEY_DOOR_NULL) {
      n->child = item;
    } else {
      last->next = item;
    }
    last = item;
    vey_json_space(r);
    if (r->at < r->end && *r->at == ',') {
      ++r->at;
      continue;
    }
    if (r->at < r->end && *r->at == closer) {
      ++r->at;
      return n;
    }
    vey_json_fail(r, object ? "an object does not end" : "an array does not end");
    return VEY_DOOR_NULL;
  }
}

static vey_json* vey_json_value(vey_json_reader* r, int depth) {
  if (depth > VEY_DOOR_MAX_DEPTH) {
    vey_json_fail(r, "nested too deeply");
    return VEY_DOOR_NULL;
  }
  vey_json_space(r);
  if (r->at >= r->end) {
    vey_json_fail(r, "the text ends before a value");
    return VEY_DOOR_NULL;
  }
  switch (*r->at) {
    case '{':
      return vey_json_container(r, depth, 1);
    case '[':
      return vey_json_container(r, depth, 0);
    case '"': {
      vey_json* n = vey_json_node(r, VEY_JSON_STRING);
      if (n == VEY_DOOR_NULL) return VEY_DOOR_NULL;
      ++r->at;
      n->text = vey_json_string_text(r, &n->len);
      return n->text == VEY_DOOR_NULL ? VEY_DOOR_NULL : n;
    }
    case 't':
      return vey_json_word(r, "true") ? vey_json_node(r, VEY_JSON_TRUE) : vey_json_number(r);
    case 'f':
      return vey_json_word(r, "false") ? vey_json_node(r, VEY_JSON_FALSE) : vey_json_number(r);
    case 'n':
      return vey_json_word(r, "null") ? vey_json_node(r, VEY_JSON_NULL) : vey_json_number(r);
    default:
      return vey_json_number(r);
  }
}

static void vey_json_free_all(vey_json* all) {
  while (all != VEY_DOOR_NULL) {
    vey_json* next = all->vey_all;
    free(all->key);
    free(all->text);
    free(all);
    all = next;
  }
}

vey_json* vey_json_parse(const char* bytes, size_t len, char* error, size_t error_size) {
  vey_json_reader r;
  vey_json* root;
  r.at = bytes;
  r.end = bytes + len;
  r.all = VEY_DOOR_NULL;
  r.error = error;
  r.error_size = error_size;
  r.failed = 0;
  if (error != VEY_DOOR_NULL && error_size > 0) error[0] = '\0';
  root = vey_json_value(&r, 0);
  if (root != VEY_DOOR_NULL) {
    vey_json_space(&r);
    if (r.at != r.end) vey_json_fail(&r, "more text after the value");
  }
  if (r.failed) {
    vey_json_free_all(r.all);
    return VEY_DOOR_NULL;
  }
  /* The root was made before its children, so it is the oldest node: the end of the list. Turn
   * the list around so that freeing starts from the root. */
  {
    vey_json *prev = VEY_DOOR_NULL, *at = r.all;
    while (at != VEY_DOOR_NULL) {
      vey_json* next = at->vey_all;
      at->vey_all = prev;
      prev = at;
      at = next;
    }
  }
  return root;
}

void vey_json_free(vey_json* root) {
  vey_json_free_all(root);
}

const vey_json* vey_json_get(const vey_json* object, const char* key) {
  const vey_json* m;
  if (object == VEY_DOOR_NULL || object->type != VEY_JSON_OBJECT) return VEY_DOOR_NULL;
  for (m = object->child; m != VEY_DOOR_NULL; m = m->next) {
    if (m->key != VEY_DOOR_NULL && strcmp(m->key, key) == 0) return m;
  }
  return VEY_DOOR_NULL;
}

const char* vey_json_string(const vey_json* object, const char* key) {
  const vey_json* m = vey_json_get(object, key);
  return m != VEY_DOOR_NULL && m->type == VEY_JSON_STRING ? m->text : VEY_DOOR_NULL;
}

/* ---- the door ---- */

#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
static void
vey_door_say(vey_door* door, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vsnprintf(door->reason, sizeof door->reason, format, args);
  va_end(args);
}

static void vey_door_forget_reply(vey_door* door) {
  vey_json_free(door->reply);
  door->reply = VEY_DOOR_NULL;
  door->reason[0] = '\0';
  door->refused_by[0] = '\0';
}

int vey_door_read_reply(vey_door* door, const char* line, size_t len) {
  char error[128];
  const vey_json* ok;
  const char* text;
  vey_door_forget_reply(door);
  door->reply = vey_json_parse(line, len, error, sizeof error);
  if (door->reply == VEY_DOOR_NULL) {
    vey_door_say(door, "the door's reply is not JSON: %s", error);
    return -1;
  }
  if (door->reply->type != VEY_JSON_OBJECT) {
    vey_door_say(door, "the door's reply is not a JSON object");
    return -1;
  }
  ok = vey_json_get(door->reply, "ok");
  if (ok != VEY_DOOR_NULL && ok->type == VEY_JSON_TRUE) return 0;
  text = vey_json_string(door->reply, "reason");
  /* An empty reason says nothing either. */
  vey_door_say(door, "%s", text != VEY_DOOR_NULL && text[0] != '\0' ? text : "the door failed without saying why");
  text = vey_json_string(door->reply, "refused_by");
  if (text != VEY_DOOR_NULL) snprintf(door->refused_by, sizeof door->refused_by, "%s", text);
  return -1;
}

static long long vey_door_now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return VEY_DOOR_CAST(long long, t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

/* Waits for `events` until `deadline` (ms on the monotonic clock, or < 0 for none): 1 ready,
 * 0 out of time, -1 error. */
static int vey_door_wait(int fd, short events, long long deadline) {
  for (;;) {
    struct pollfd p;
    int left = -1, ready;
    if (deadline >= 0) {
      long long now = vey_door_now_ms();
      if (now >= deadline) return 0;
      left = deadline - now > 1000000 ? 1000000 : VEY_DOOR_CAST(int, deadline - now);
    }
    p.fd = fd;
    p.events = events;
    p.revents = 0;
    ready = poll(&p, 1, left);
    if (ready > 0) return 1;
    if (ready == 0 && deadline >= 0 && vey_door_now_ms() >= deadline) return 0;
    if (ready < 0 && errno != EINTR) return -1;
  }
}

static void vey_door_hang_up(vey_door* door) {
  if (door->fd >= 0) close(door->fd);
  door->fd = -1;
  door->vey_len = 0;
}

int vey_door_connect(vey_door* door, const char* socket_path, int timeout_ms) {
  struct sockaddr_un address;
  char path[sizeof address.sun_path];
  const char* env;
  size_t len;
  memset(door, 0, sizeof *door);
  door->fd = -1;
  door->timeout_ms = timeout_ms;
  door->sign_timeout_ms = timeout_ms <= 0 ? 0 : 310000;
  if (socket_path != VEY_DOOR_NULL) {
    snprintf(path, sizeof path, "%s", socket_path);
    len = strlen(socket_path);
  } else if ((env = getenv("VEY_LAUNCHER_SOCKET")) != VEY_DOOR_NULL && env[0] != '\0') {
    len = VEY_DOOR_CAST(size_t, snprintf(path, sizeof path, "%s", env));
  } else {
    struct stat st;
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    const char* home = getenv("HOME");
    if (runtime != VEY_DOOR_NULL && runtime[0] != '\0' && stat(runtime, &st) == 0 && S_ISDIR(st.st_mode)) {
      len = VEY_DOOR_CAST(size_t, snprintf(path, sizeof path, "%s/vey/launcher.sock", runtime));
    } else if (home != VEY_DOOR_NULL && home[0] != '\0') {
      len = VEY_DOOR_CAST(size_t, snprintf(path, sizeof path, "%s/.cache/vey/launcher/launcher.sock", home));
    } else {
      len = VEY_DOOR_CAST(size_t, snprintf(path, sizeof path, "./vey-launcher.sock"));
    }
  }
  if (len >= sizeof path) {
    vey_door_say(door, "the door's socket path is longer than a socket can be bound to");
    return -1;
  }
  door->fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (door->fd < 0) {
    vey_door_say(door, "could not make a socket: %s", strerror(errno));
    return -1;
  }
  memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  memcpy(address.sun_path, path, len + 1);
  while (connect(door->fd, VEY_DOOR_CAST(struct sockaddr*, VEY_DOOR_CAST(void*, &address)), sizeof address) != 0) {
    if (errno == EINTR) continue;
    vey_door_say(door, "no door at %s (%s) — is the launcher running?", path, strerror(errno));
    vey_door_hang_up(door);
    return -1;
  }
  return 0;
}

void vey_door_close(vey_door* door) {
  vey_door_hang_up(door);
  vey_json_free(door->reply);
  door->reply = VEY_DOOR_NULL;
  free(door->vey_buf);
  door->vey_buf = VEY_DOOR_NULL;
  door->vey_cap = 0;
}

int vey_door_request(vey_door* door, const char* json, int timeout_ms) {
  const long long deadline = timeout_ms > 0 ? vey_door_now_ms() + timeout_ms : -1;
  size_t len = strlen(json), sent = 0, scanned = 0;
  vey_door_forget_reply(door);
  if (door->fd < 0) {
    vey_door_say(door, "not connected to the door");
    return -1;
  }
  /* The request and its line feed. */
  while (sent < len + 1) {
    const char* from = sent < len ? json + sent : "\n";
    size_t count = sent < len ? len - sent : 1;
    ssize_t n;
    int ready = vey_door_wait(door->fd, POLLOUT, deadline);
    if (ready <= 0) {
      if (ready == 0) {
        vey_door_say(door, "the door took no request within %d ms", timeout_ms);
      } else {
        vey_door_say(door, "the door went away (%s)", strerror(errno));
      }
      vey_door_hang_up(door);
      return -1;
    }
    n = send(door->fd, from, count, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      vey_door_say(door, "the door went away (%s)", strerror(errno));
      vey_door_hang_up(door);
      return -1;
    }
    sent += VEY_DOOR_CAST(size_t, n);
  }
  /* Its reply: the next line. */
  for (;;) {
    char* feed = VEY_DOOR_NULL;
    ssize_t n;
    int ready;
    if (door->vey_len > scanned) {
      feed = VEY_DOOR_CAST(char*, memchr(door->vey_buf + scanned, '\n', door->vey_len - scanned));
      scanned = door->vey_len;
    }
    if (feed != VEY_DOOR_NULL) {
      size_t line = VEY_DOOR_CAST(size_t, feed - door->vey_buf);
      int status = vey_door_read_reply(door, door->vey_buf, line);
      memmove(door->vey_buf, feed + 1, door->vey_len - line - 1);
      door->vey_len -= line + 1;
      return status;
    }
    if (door->vey_len >= VEY_DOOR_MAX_REPLY) {
      vey_door_say(door, "the door's reply is longer than %u bytes", VEY_DOOR_MAX_REPLY);
      vey_door_hang_up(door);
      return -1;
    }
    if (door->vey_cap - door->vey_len < 4096) {
      size_t cap = door->vey_cap == 0 ? 8192 : door->vey_cap * 2;
      char* grown = VEY_DOOR_CAST(char*, realloc(door->vey_buf, cap));
      if (grown == VEY_DOOR_NULL) {
        vey_door_say(door, "out of memory reading the door's reply");
        vey_door_hang_up(door);
        return -1;
      }
      door->vey_buf = grown;
      door->vey_cap = cap;
    }
    ready = vey_door_wait(door->fd, POLLIN, deadline);
    if (ready <= 0) {
      if (ready == 0) {
        vey_door_say(door,
                     "the door did not answer within %d ms — the connection is closed, since a late reply would "
                     "answer the wrong request",
                     timeout_ms);
      } else {
        vey_door_say(door, "the door went away (%s)", strerror(errno));
      }
      vey_door_hang_up(door);
      return -1;
    }
    n = recv(door->fd, door->vey_buf + door->vey_len, door->vey_cap - door->vey_len, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) {
        vey_door_say(door, "the door closed the connection");
      } else {
        vey_door_say(door, "the door went away (%s)", strerror(errno));
      }
      vey_door_hang_up(door);
      return -1;
    }
    door->vey_len += VEY_DOOR_CAST(size_t, n);
  }
}

const char* vey_door_string(const vey_door* door, const char* key) {
  return vey_json_string(door->reply, key);
}

/* ---- writing requests ---- */

typedef struct vey_door_text {
  char* data;
  size_t len, cap;
  int failed;
} vey_door_text;

static void vey_door_append(vey_door_text* t, const char* bytes, size_t len) {
  if (t->failed) return;
  if (t->cap - t->len < len + 1) {
    size_t cap = t->cap == 0 ? 256 : t->cap;
    char* grown;
    while (cap - t->len < len + 1) cap *= 2;
    grown = VEY_DOOR_CAST(char*, realloc(t->data, cap));
    if (grown == VEY_DOOR_NULL) {
      t->failed = 1;
      return;
    }
    t->data = grown;
    t->cap = cap;
  }
  memcpy(t->data + t->len, bytes, len);
  t->len += len;
  t->data[t->len] = '\0';
}

static void vey_door_append_string(vey_door_text* t, const char* s) {
  vey_door_append(t, "\"", 1);
  for (; *s != '\0'; ++s) {
    unsigned char c = VEY_DOOR_CAST(unsigned char, *s);
    if (c == '"' || c == '\\') {
      char pair[2];
      pair[0] = '\\';
      pair[1] = *s;
      vey_door_append(t, pair, 2);
    } else if (c < 0x20) {
      char escape[8];
      snprintf(escape, sizeof escape, "\\u%04x", c);
      vey_door_append(t, escape, 6);
    } else {
      vey_door_append(t, s, 1);
    }
  }
  vey_door_append(t, "\"", 1);
}

/* {"op":OP, then each (key, value) pair whose value is not NULL, as strings}. */
static int vey_door_op(vey_door* door, const char* op, int timeout_ms, const char* key1, const char* value1,
                       const char* key2, const char* value2, const char* raw_tail) {
  vey_door_text t;
  int status;
  t.data = VEY_DOOR_NULL;
  t.len = t.cap = 0;
  t.failed = 0;
  vey_door_append(&t, "{\"op\":", 6);
  vey_door_append_string(&t, op);
  if (value1 != VEY_DOOR_NULL) {
    vey_door_append(&t, ",", 1);
    vey_door_append_string(&t, key1);
    vey_door_append(&t, ":", 1);
    vey_door_append_string(&t, value1);
  }
  if (value2 != VEY_DOOR_NULL) {
    vey_door_append(&t, ",", 1);
    vey_door_append_string(&t, key2);
    vey_door_append(&t, ":", 1);
    vey_door_append_string(&t, value2);
  }
  if (raw_tail != VEY_DOOR_NULL) vey_door_append(&t, raw_tail, strlen(raw_tail));
  vey_door_append(&t, "}", 1);
  if (t.failed) {
    free(t.data);
    vey_door_forget_reply(door);
    vey_door_say(door, "out of memory writing a request");
    return -1;
  }
  status = vey_door_request(door, t.data, timeout_ms);
  free(t.data);
  return status;
}

int vey_door_hello(vey_door* door, const char* game) {
  return vey_door_op(door, "hello", door->timeout_ms, "game", game, VEY_DOOR_NULL, VEY_DOOR_NULL, ",\"protocol\":1");
}

int vey_door_identity(vey_door* door) {
  return vey_door_op(door, "identity", door->timeout_ms, VEY_DOOR_NULL, VEY_DOOR_NULL, VEY_DOOR_NULL, VEY_DOOR_NULL,
                     VEY_DOOR_NULL);
}

int vey_door_sign(vey_door* door, const char* text, const char* why) {
  return vey_door_op(door, "sign", door->sign_timeout_ms, "text", text, "why", why, VEY_DOOR_NULL);
}

int vey_door_prove(vey_door* door, const char* nonce, const char* server, long long issued_at) {
  char tail[48];
  tail[0] = '\0';
  if (issued_at != 0) snprintf(tail, sizeof tail, ",\"issued_at\":%lld", issued_at);
  return vey_door_op(door, "prove", door->timeout_ms, "nonce", nonce, "server", server, tail);
}

int vey_door_profile(vey_door* door, const char* address) {
  return vey_door_op(door, "profile", door->timeout_ms, "address", address, VEY_DOOR_NULL, VEY_DOOR_NULL,
                     VEY_DOOR_NULL);
}

int vey_door_title(vey_door* door, const char* slug) {
  return vey_door_op(door, "title", door->timeout_ms, "slug", slug, VEY_DOOR_NULL, VEY_DOOR_NULL, VEY_DOOR_NULL);
}

int vey_door_servers(vey_door* door, const char* slug) {
  return vey_door_op(door, "servers", door->timeout_ms, "slug", slug, VEY_DOOR_NULL, VEY_DOOR_NULL, VEY_DOOR_NULL);
}

int vey_door_open(vey_door* door, const char* url) {
  return vey_door_op(door, "open", door->timeout_ms, "url", url, VEY_DOOR_NULL, VEY_DOOR_NULL, VEY_DOOR_NULL);
}

int vey_door_overlay(vey_door* door, const char* slug) {
  return vey_door_op(door, "overlay", door->timeout_ms, "slug", slug, VEY_DOOR_NULL, VEY_DOOR_NULL, VEY_DOOR_NULL);
}

#ifdef __cplusplus
}
#endif

#endif /* VEY_DOOR_IMPLEMENTED */
#endif /* VEY_DOOR_IMPLEMENTATION */
