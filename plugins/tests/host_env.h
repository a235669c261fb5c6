// A scripted environment for the plug-in host: sources with fixed bytes,
// loads and questions recorded, temporary files in a folder of the test.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "plugins/plugin_host.h"

// A load whose whole body is there from the start: TotalLength and Received both give the size of
// data, and end_state alone tells how the load went. A test sets the fields before it hands the
// source over, since the host owns it afterwards.
struct FakeSource : PluginStreamSource {
  int headers = 1;
  const char* type = "application/x-test";
  std::string data;
  // The stream tests use 0 for a load still coming, 1 for a finished one and 2 for a failed one;
  // Abort sets 3.
  int end_state = 1;
  bool* aborted = nullptr;
  int HeadersReady() override { return headers; }
  const char* TypeText() override { return type; }
  int32_t TotalLength() override { return int32_t(data.size()); }
  int32_t Received() override { return int32_t(data.size()); }
  // The pointer leads straight into data, so offset must lie between 0 and its size, and data must
  // stay unchanged while the bytes are read.
  const uint8_t* Lock(int32_t offset) override {
    return reinterpret_cast<const uint8_t*>(data.data()) + offset;
  }
  void Unlock() override {}
  int EndState() override { return end_state; }
  // The flag lies outside the source, so a test can still read it after the source is gone.
  void Abort() override {
    end_state = 3;
    if (aborted) *aborted = true;
  }
  std::string url = "http://127.0.0.1/data.tst";
  std::string Url() override { return url; }
  bool through_job = false;  // reads through a shared job reference
  bool ReadsThroughJob() override { return through_job; }
};

struct Env {
  std::vector<std::string> posted;
  std::vector<PluginInstance*> queued;  // questions not asked yet
  std::vector<std::string> loads;
  // Equal to the origin of the page URL that HostTest::Create uses by default, so a named target
  // counts as same-origin until a test changes this.
  std::string target_origin = "http://127.0.0.1:8000";
  std::string temp_dir;
  int temp_count = 0;
  uint32_t now = 1000;
};

// The callbacks capture nothing and reach the Env through the context word. The Env must therefore
// outlive the host, and a test that puts another context in must keep these callbacks from
// running.
inline void InstallEnv(PluginHost* host, Env* env) {
  PluginHostEnv& e = host->env;
  e.context = env;
  // Nothing answers by itself: a test plays the user with Plg_AnswerStart. The record in posted
  // stays for good, while the one in queued goes when the question is taken back.
  e.post_request = [](void* c, PluginHost*, PluginInstance* i, int32_t) {
    static_cast<Env*>(c)->posted.push_back(i->origin);
    static_cast<Env*>(c)->queued.push_back(i);
    return 1;
  };
  e.cancel_request = [](void* c, PluginHost*, PluginInstance* i) {
    auto& queued = static_cast<Env*>(c)->queued;
    const auto at = std::find(queued.begin(), queued.end(), i);
    if (at == queued.end()) return 0;
    queued.erase(at);
    return 1;
  };
  e.create_window = [](void*, PluginInstance*, void** native) -> void* {
    static int window;
    *native = &window;
    return &window;
  };
  // The new source is not kept here, so the caller has to take ownership of it.
  e.start_load = [](void* c, PluginInstance*, const std::string& url, int post,
                    const std::vector<std::pair<std::string, std::string>>& headers,
                    const std::string& body, NPError*) -> PluginStreamSource* {
    std::string line = (post ? "POST " : "GET ") + url;
    for (auto& h : headers) line += " [" + h.first + ": " + h.second + "]";
    if (post) line += " body=" + body;
    static_cast<Env*>(c)->loads.push_back(line);
    return new FakeSource();
  };
  // The line starts with the target instead of GET or POST, which tells a load into a frame from a
  // stream's load.
  e.load_in_target = [](void* c, PluginInstance*, const std::string& url, const std::string& target,
                        int post, const std::vector<std::pair<std::string, std::string>>& headers,
                        const std::string& body) -> NPError {
    std::string line = target + " " + url;
    for (auto& h : headers) line += " [" + h.first + ": " + h.second + "]";
    if (post) line += " body=" + body;
    static_cast<Env*>(c)->loads.push_back(line);
    return NPERR_NO_ERROR;
  };
  e.target_origin = [](void* c, PluginInstance*, const std::string& target) {
    return target == "_blank" ? std::string() : static_cast<Env*>(c)->target_origin;
  };
  e.resolve_url = [](void*, PluginInstance*, const char* text) {
    return std::string(text).find(':') != std::string::npos ? std::string(text)
                                                             : "http://127.0.0.1:8000/" + std::string(text);
  };
  // One file gets two names with the same number, so the count goes up for the first and is read
  // again for the second.
  e.make_temp_file = [](void* c, std::string* device, std::string* host_path) {
    Env* env = static_cast<Env*>(c);
    *device = "\\temp\\qz3np" + std::to_string(++env->temp_count);
    *host_path = env->temp_dir + "/qz3np" + std::to_string(env->temp_count);
    FILE* f = std::fopen(host_path->c_str(), "wb");
    if (!f) return false;
    std::fclose(f);
    return true;
  };
  // The clock stands still unless a test moves now.
  e.ticks = [](void* c) { return static_cast<Env*>(c)->now; };
}

// A host over the scripted environment with a temporary folder of its own:
// false when the folder cannot be made (the host still wants closing).
inline bool OpenScriptedHost(PluginHost* host, void* engine, Env* env) {
  Plg_InitHost(host, engine);
  // mkdtemp writes the chosen letters over the six X's, so this must be a writable array and not a
  // pointer to a literal.
  char dir[] = "/tmp/plugin_host_testXXXXXX";
  if (mkdtemp(dir) == nullptr) return false;
  env->temp_dir = dir;
  InstallEnv(host, env);
  return true;
}

// The host ends first because rmdir removes nothing but an empty folder. An empty temp_dir means
// the folder was never made.
inline void CloseScriptedHost(PluginHost* host, Env* env) {
  Plg_TermHost(host);
  if (!env->temp_dir.empty()) rmdir(env->temp_dir.c_str());
}

// Services the host's streams until none is left (at most 50 rounds).
inline void RunAllStreams(PluginHost* host) {
  // The bound keeps a stream that waits forever, such as one whose plug-in reports no room, from
  // hanging the test.
  for (int n = 0; n < 50 && !host->streams.empty(); ++n) Plg_ServiceStreams(host);
}
