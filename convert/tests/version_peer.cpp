// A module of the "tq5_" family whose version query has the interface drivers' four-output
// form; it counts how often it is called.
extern "C" {
__attribute__((visibility("default"))) int tq5_versionpeer_calls = 0;
__attribute__((visibility("default"))) int WEK_GetVersionTQ5_Versionpeer(int* a, int* b, int* c, int* d) {
  ++tq5_versionpeer_calls;
  if (a) *a = 2;
  if (b) *b = 0;
  if (c) *c = 3;
  if (d) *d = 0;
  return 0;
}
}
