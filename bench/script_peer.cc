// script_peer ENGINE FILE: runs a script file under duktape ("duk") or mujs
// ("mujs") and prints its completion value, as jsrun does for this engine,
// so that bench/script_engines.sh can measure the three the same way.
// Exit status: 0 ran, 1 the script threw, 3 usage or file error.
#include <cstdio>
#include <cstring>
#include <string>

#include <duktape.h>
#include <mujs.h>

namespace {

bool ReadFile(const char* path, std::string* out) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out->append(buffer, n);
  std::fclose(f);
  return true;
}

int RunDuktape(const std::string& source) {
  duk_context* ctx = duk_create_heap_default();
  if (ctx == nullptr) return 3;
  int status = 0;
  if (duk_peval_string(ctx, source.c_str()) != 0) {
    std::fprintf(stderr, "uncaught %s\n", duk_safe_to_string(ctx, -1));
    status = 1;
  } else {
    std::printf("%s\n", duk_safe_to_string(ctx, -1));
  }
  duk_destroy_heap(ctx);
  return status;
}

int RunMujs(const std::string& source) {
  js_State* J = js_newstate(nullptr, nullptr, 0);
  if (J == nullptr) return 3;
  int status = 0;
  if (js_ploadstring(J, "program", source.c_str()) != 0) {
    std::fprintf(stderr, "%s\n", js_trystring(J, -1, "compile error"));
    status = 1;
  } else {
    js_pushundefined(J);
    if (js_pcall(J, 0) != 0) {
      std::fprintf(stderr, "uncaught %s\n", js_trystring(J, -1, "error"));
      status = 1;
    } else {
      std::printf("%s\n", js_trystring(J, -1, "?"));
    }
  }
  js_freestate(J);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::string source;
  if (argc != 3 || (std::strcmp(argv[1], "duk") != 0 && std::strcmp(argv[1], "mujs") != 0)) {
    std::fprintf(stderr, "usage: script_peer duk|mujs FILE\n");
    return 3;
  }
  if (!ReadFile(argv[2], &source)) {
    std::fprintf(stderr, "script_peer: cannot read %s\n", argv[2]);
    return 3;
  }
  return std::strcmp(argv[1], "duk") == 0 ? RunDuktape(source) : RunMujs(source);
}
