#pragma once
// The flag behind Platform::RunEndRequested: raised from any thread when the main flow must
// look up from its work (a termination signal, the time limit, events from the display, the
// window closed or the display lost), so that the core's checks, made at every command,
// cost one load while nothing happened. Whoever raises it has recorded why beforehand; the
// main flow lowers it before it looks, so that a cause that comes meanwhile raises it anew.
#include <atomic>

namespace vornik {

class RunEndFlag {
  public:
    void Raise() { raised_.store(true, std::memory_order_release); }
    bool Raised() const { return raised_.load(std::memory_order_relaxed); }
    // Lowers the flag; true when it was raised.
    bool Take() { return raised_.exchange(false, std::memory_order_acq_rel); }

  private:
    std::atomic<bool> raised_{false};
};

}  // namespace vornik
