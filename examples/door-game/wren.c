/* wren: a terminal game that talks to the door. It says hello, shows who is playing, asks the
 * player to sign a "vey <family>" message with its score, and prints the signature.
 *
 *     cc -std=c99 -I ../../sdk/c -o wren wren.c
 *     vey-dev-door -- ./wren [FAMILY]
 */
#define VEY_DOOR_IMPLEMENTATION
#include "vey_door.h"

#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
  const char* family = argc > 1 ? argv[1] : "score";
  const char* who;
  char text[256];
  vey_door door;

  if (vey_door_connect(&door, NULL, 5000) != 0) {
    fprintf(stderr, "wren: %s\n", door.reason);
    return 1;
  }
  if (vey_door_hello(&door, "wren") != 0) {
    fprintf(stderr, "wren: %s\n", door.reason);
    vey_door_close(&door);
    return 1;
  }
  printf("hello from %s (signer: %s)\n", vey_door_string(&door, "launcher"), vey_door_string(&door, "signer"));

  if (vey_door_identity(&door) != 0) {
    fprintf(stderr, "wren: %s\n", door.reason);
    vey_door_close(&door);
    return 1;
  }
  who = vey_door_string(&door, "address");
  printf("playing: %s\n", who != NULL ? who : "someone anonymous");

  snprintf(text, sizeof text, "vey %s\nwren: 1200 points on the tower level", family);
  if (vey_door_sign(&door, text, "keep your score on the board") != 0) {
    printf("no signature: %s%s\n", door.reason, door.refused_by[0] != '\0' ? " (the player refused)" : "");
    vey_door_close(&door);
    return 2;
  }
  printf("signed by %s\n", vey_door_string(&door, "address"));
  printf("signature %s\n", vey_door_string(&door, "signature"));
  vey_door_close(&door);
  return 0;
}
