// The extractor program: pages in on standard input, their articles out on standard output, one
// after another (the wire format of platform/article/extractor_process.h). The program ends it
// when it passes its memory budget or a page's time, and once it holds too much after a page.
#include <unistd.h>

#include <optional>
#include <utility>

#include "platform/article/engine.h"
#include "platform/article/extractor_process.h"

int main() {
  using namespace quillpost::article;
  for (;;) {
    // Each page gets an engine of its own, made before the page comes.
    Engine engine;
    std::optional<ExtractionRequest> request = read_request(STDIN_FILENO);
    // _exit: the end of the input is the program's way to end it, and the engine's teardown is
    // work for nothing then.
    if (!request) _exit(0);
    // Should the program be gone while this page runs, nobody ends the child: it ends itself a
    // little past the page's time.
    alarm(request->seconds);
    const auto answer = engine.extract(std::move(request->page), request->document_url);
    if (!write_answer(STDOUT_FILENO, answer)) _exit(3);
    alarm(0);
  }
}
