// Stand-in for the correction-data download tool in tests: it records that it ran, with the
// number of arguments it got, in the file named by WEK_SWIR_TOOL_MARKER.
#include <cstdio>
#include <cstdlib>

int main(int argc, char**) {
  const char* marker = std::getenv("WEK_SWIR_TOOL_MARKER");
  if (!marker) return 1;
  FILE* f = std::fopen(marker, "w");
  if (!f) return 1;
  std::fprintf(f, "%d\n", argc);
  std::fclose(f);
  return 0;
}
