#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "analysis/common/run_error.h"
#include "analysis/engine/engine.h"
#include "analysis/engine/memory_budget.h"
#include "analysis/engine/work_watch.h"

namespace mcsq::quantify {

/// Which order a construction starts from.
enum class start_order {
  given,      // the BE table's; the list's appearance order tried at 800 cut sets
  least_span  // `span_order` of the whole list, changed by sifting only
};

/// Whether `error` is an engine's running out of memory.
inline bool ran_out_of_memory(const std::exception_ptr& error) {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const engine::out_of_memory_error&) {
    return true;
  } catch (...) {
    return false;
  }
}

/// How a construction on a thread of its own hands on its progress counts:
/// the calling thread draws them. Throws once the construction is to stop.
class progress_relay {
 public:
  explicit progress_relay(const engine::work_watch& watch) : watch_(watch) {}
  void operator()(long long last) {
    if (stopped()) throw run_error("BDD construction stopped: the other construction won");
    if (last > drawn_.load(std::memory_order_relaxed)) drawn_.store(last, std::memory_order_release);
  }
  bool stopped() const { return watch_.stop.load(std::memory_order_relaxed); }
  long long drawn() const { return drawn_.load(std::memory_order_acquire); }

 private:
  const engine::work_watch& watch_;
  std::atomic<long long> drawn_{-1};
};

/// Builds the same diagram twice at once, on two threads: in `first` with
/// `build(first, start_order::given, relay)` and in the manager that
/// `make_second()` gives (its variables declared as in `first`) with
/// `start_order::least_span`.
/// The second starts once the first has done `start_second_after` units of
/// work, or sooner, once the first's work per cut set so far, over the
/// `cutsets` of the list, comes to that much (0: not known); a first one that
/// is built with less gives the result alone, wherever the second has got
/// to. The construction that needs less counted work (the managers' `work`)
/// gives the result, the first one on a tie; a construction that fails
/// counts as endless. The outcome is known as soon as the other's work so
/// far passes it, and the other is stopped then. Which order wins thus
/// depends on the list alone, never on the machine's load, and the run
/// takes about as long as the cheaper construction, on two processors. A
/// construction stopped inside a reordering, which CUDD cannot break off,
/// is left to end it on its own thread, with its manager.
///
/// The progress counts that either construction has reached are drawn by
/// `drawing(last)` on the calling thread, each once, in order.
///
/// Where both run out of memory, the second, which had only its share of
/// the memory, is built once more on its own, with all of it, once the
/// managers of both are let go: a list whose given order makes the first
/// outgrow any budget is then still built.
///
/// @returns the top node of the winner, whose manager is then in `first`.
/// Throws the failure of the construction that got further (the first on a
/// tie) when both fail otherwise.
template <engine::bdd_engine E, class MakeSecond, class Build, class Drawing>
typename E::node cheaper_of_two(typename E::manager& first, MakeSecond&& make_second, Build&& build,
                                Drawing& drawing,
                                double start_second_after = E::limits.second_after,
                                long long cutsets = 0) {
  enum : int { running, built, failed };
  // Wakes the calling thread when a construction ends.
  struct bell {
    std::mutex m;
    std::condition_variable rung;
  };
  struct contender {
    contender(typename E::manager m, start_order s, std::shared_ptr<bell> b)
        : bdd(std::move(m)), start(s), ends(std::move(b)) {}
    typename E::manager bdd;
    start_order start;
    std::shared_ptr<bell> ends;
    engine::work_watch watch;
    progress_relay relay{watch};
    std::atomic<int> state{running};
    double work = 0.0;  // once built
    typename E::node top;
    std::exception_ptr error;
  };
  auto ends = std::make_shared<bell>();
  auto one = std::make_shared<contender>(std::move(first), start_order::given, ends);
  std::shared_ptr<contender> two;

  // The thread holds its contender: one that is left behind ends on its own.
  auto run = [&build](std::shared_ptr<contender> c) {
    c->bdd.watch(&c->watch);
    int outcome = built;
    try {
      c->top = build(c->bdd, c->start, c->relay);
      c->work = c->bdd.work();
    } catch (...) {
      c->error = std::current_exception();
      outcome = failed;
    }
    c->bdd.watch(nullptr);
    std::lock_guard lock(c->ends->m);
    c->state.store(outcome, std::memory_order_release);
    c->ends->rung.notify_all();
  };

  std::thread ta, tb;
  // Stops a construction and waits for it, but while it is inside a
  // reordering.
  auto let_go = [](contender* c, std::thread& t) {
    if (c == nullptr) return;
    c->watch.stop.store(true);
    while (t.joinable()) {
      if (c->state.load(std::memory_order_acquire) != running) {
        t.join();
      } else if (c->watch.in_reordering.load()) {
        t.detach();
      } else {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
    }
  };
  // On every way out (a failed drawing too), nothing is left running that
  // could touch the list.
  struct stop_both {
    decltype(let_go)& go;
    std::shared_ptr<contender>&a, &b;
    std::thread &ta, &tb;
    ~stop_both() {
      go(a.get(), ta);
      go(b.get(), tb);
    }
  } on_exit{let_go, one, two, ta, tb};

  try {
    ta = std::thread(run, one);
  } catch (const std::system_error&) {
    // No thread to be had: the first construction alone, here.
    first = std::move(one->bdd);
    return build(first, start_order::given, drawing);
  }
  // Whether the first, at its pace so far, will have done `start_second_after`
  // units by the end of the list: a long list need not wait for that work to
  // be done before the second starts (a tenth to a half of the time saved
  // on long lists, measured).
  auto on_course_past = [&] {
    const long long drawn = one->relay.drawn();
    if (cutsets <= 0 || drawn < 0) return false;
    const double per_cutset = one->watch.done.load() / static_cast<double>(drawn + 2);
    return per_cutset * static_cast<double>(cutsets) >= start_second_after;
  };
  // The first alone while it is quick.
  while (one->state.load(std::memory_order_acquire) == running &&
         one->watch.done.load() < start_second_after && !on_course_past()) {
    drawing(one->relay.drawn());
    std::unique_lock lock(ends->m);
    ends->rung.wait_for(lock, std::chrono::milliseconds(1),
                        [&] { return one->state.load() != running; });
  }
  if (one->state.load(std::memory_order_acquire) == built && one->work < start_second_after) {
    // Built with less work than the second would wait for.
    ta.join();
    drawing(one->relay.drawn());
    first = std::move(one->bdd);
    return std::move(one->top);
  }
  {
    typename E::manager second = make_second();
    second.keep_to_share(E::limits.second_share);
    two = std::make_shared<contender>(std::move(second), start_order::least_span, ends);
  }
  try {
    tb = std::thread(run, two);
  } catch (const std::system_error&) {
    two->error = std::current_exception();
    two->state.store(failed);
  }

  auto reached = [&] { return std::max(one->relay.drawn(), two->relay.drawn()); };
  contender* winner = nullptr;
  for (;;) {
    const int a = one->state.load(std::memory_order_acquire);
    const int b = two->state.load(std::memory_order_acquire);
    // A first one built with less than the second waited for wins alone, as
    // it would have had the second started only then.
    if (a == built && one->work < start_second_after) {
      winner = one.get();
    } else if (a == built && b == built) {
      winner = two->work < one->work ? two.get() : one.get();
    } else if (a == built && (b == failed || two->watch.done.load() >= one->work)) {
      winner = one.get();
    } else if (b == built &&
               (a == failed || (one->watch.done.load() > two->work &&
                                one->watch.done.load() >= start_second_after))) {
      winner = two.get();
    }
    if (winner != nullptr || (a == failed && b == failed)) break;
    drawing(reached());
    // Woken by an end, or after a while to draw and to compare the work.
    std::unique_lock lock(ends->m);
    ends->rung.wait_for(lock, std::chrono::milliseconds(1), [&] {
      return one->state.load() != a || two->state.load() != b;
    });
  }
  // Neither runs on afterwards: a finished one is joined, the other stopped.
  let_go(one.get(), ta);
  let_go(two.get(), tb);
  drawing(reached());
  if (winner == nullptr && ran_out_of_memory(one->error) && ran_out_of_memory(two->error)) {
    // Both threads have ended: their managers go before the new one takes
    // the measure of the memory left.
    { typename E::manager gone = std::move(one->bdd); }
    { typename E::manager gone = std::move(two->bdd); }
    first = make_second();
    return build(first, start_order::least_span, drawing);
  }
  if (winner == nullptr) {
    std::rethrow_exception(two->relay.drawn() > one->relay.drawn() ? two->error : one->error);
  }
  first = std::move(winner->bdd);
  return std::move(winner->top);
}

}  // namespace mcsq::quantify
