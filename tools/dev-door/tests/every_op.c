/* Calls every op of the door once through the C header and prints one line per op, in the same
 * words as every_op.py, so a test can hold the two clients to each other and to the door.
 *
 *     every_op ISSUED_AT     (under vey-dev-door, which gives the socket's path)
 */
#define VEY_DOOR_IMPLEMENTATION
#include "vey_door.h"

#include <stdio.h>
#include <stdlib.h>

static const char* or_null(const char* s) {
  return s != NULL ? s : "null";
}

static void said(const char* op, int status, const vey_door* door, const char* key) {
  if (status != 0) {
    printf("%s failed: %s%s%s\n", op, door->reason, door->refused_by[0] != '\0' ? " | refused by " : "",
           door->refused_by);
  } else if (key == NULL) {
    printf("%s ok\n", op);
  } else {
    printf("%s ok %s=%s\n", op, key, or_null(vey_door_string(door, key)));
  }
}

int main(int argc, char** argv) {
  vey_door door;
  const vey_json* overlay;
  const vey_json* title;
  const vey_json* profile;
  int status;
  if (argc != 2) return 2;
  if (vey_door_connect(&door, NULL, 5000) != 0) {
    fprintf(stderr, "every_op: %s\n", door.reason);
    return 1;
  }
  said("hello", vey_door_hello(&door, "wren"), &door, "signer");
  said("identity", vey_door_identity(&door), &door, "address");
  said("sign", vey_door_sign(&door, "vey score\nevery op", "to check every op"), &door, "signature");
  said("prove", vey_door_prove(&door, "n0nce1234567", "127.0.0.1:7000", atoll(argv[1])), &door, "signature");
  printf("prove message=%s\n", or_null(vey_door_string(&door, "message")));
  status = vey_door_profile(&door, NULL);
  profile = status == 0 ? vey_json_get(door.reply, "profile") : NULL;
  said("profile", status, &door, "address");
  printf("profile is %s\n", profile == NULL ? "absent" : profile->type == VEY_JSON_NULL ? "null" : "given");
  said("title", vey_door_title(&door, NULL), &door, "url");
  said("servers", vey_door_servers(&door, "wren"), &door, "url");
  said("servers", vey_door_servers(&door, "bare"), &door, "url");
  said("open", vey_door_open(&door, "http://wren.example"), &door, NULL);
  status = vey_door_overlay(&door, NULL);
  overlay = status == 0 ? vey_json_get(door.reply, "overlay") : NULL;
  title = overlay != NULL ? vey_json_get(overlay, "title") : NULL;
  said("overlay", status, &door, NULL);
  printf("overlay signer=%s servers=%s\n", or_null(overlay != NULL ? vey_json_string(overlay, "signer") : NULL),
         or_null(title != NULL ? vey_json_string(title, "servers") : NULL));
  said("raw", vey_door_request(&door, "{\"op\":\"fly\"}", 5000), &door, NULL);
  vey_door_close(&door);
  return 0;
}
