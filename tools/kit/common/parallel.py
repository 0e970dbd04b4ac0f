"""Work on threads that the first failure stops, its programs ended with it; the cores they
keep to."""

import itertools
import os
import threading
from typing import Any, Callable, Sequence, TypeVar

from kit.common import runner, signals
from kit.common.failure import Failure

Item = TypeVar("Item")
Result = TypeVar("Result")


class ItemFailed(Exception):
    def __init__(self, item: object, problem: BaseException) -> None:
        super().__init__(item, problem)
        self.item: Any = item  # the caller's item, as it gave it
        self.problem = problem


def parallel(
    items: Sequence[Item], jobs: int, work: Callable[[Item], Result], done: Callable[[int], None] | None = None
) -> list[Result]:
    """work(item) for every item on up to `jobs` threads; returns the results in the items'
    order. done(count) is called in the main thread as items finish (for progress).
    The first exception of a work call stops the run: the programs running are ended, no item
    starts after it, and it is raised here as ItemFailed(item, exception), a Failure as it is.
    Interrupted in the main thread does the same and propagates once the threads have ended."""
    results: list[Result | None] = [None] * len(items)
    order = iter(range(len(items)))
    lock = threading.Lock()
    # A byte in the pipe for each item done. The main thread waits in os.read, not in a Queue: a
    # stop signal's handler raises Interrupted in the main thread wherever it is, and raised inside
    # a Queue's condition it leaves the queue's lock released under a worker that holds it.
    finished_read, finished_write = os.pipe()
    failure: list[ItemFailed | None] = []

    def worker() -> None:
        while True:
            with lock:
                index = None if failure else next(order, None)
            if index is None:
                return
            try:
                results[index] = work(items[index])
            except runner.Stopped:
                return
            except BaseException as problem:  # Interrupted too: the main thread must hear of it
                with lock:
                    failure.append(ItemFailed(items[index], problem))
                runner.stop_running_programs()
                os.write(finished_write, b"x")  # wakes the main thread
                return
            with lock:
                if failure:  # the main thread reads no more: no byte that could fill the pipe
                    return
            os.write(finished_write, b"x")

    threads = [threading.Thread(target=worker, daemon=True) for _ in range(min(jobs, len(items)))]
    try:
        # A signal while the threads start is acted on once all have started, so that the clean-up
        # below joins every one and none goes on writing after its caller has cleaned up.
        with signals.held_signals():
            for thread in threads:
                thread.start()
        count = 0
        while count < len(items) and not failure:
            os.read(finished_read, 1)
            count += 1
            if done and not failure:
                done(count)
    finally:
        with lock:
            failure.append(None)  # nothing new starts
        for thread in threads:
            thread.join()
        os.close(finished_read)
        os.close(finished_write)
    first = failure[0]
    if first is not None:
        if signals.stopping_signal() is None:
            runner.stopping.clear()  # the failure ended this run's programs; later runs may start
        if isinstance(first.problem, Failure) or not isinstance(first.problem, Exception):
            raise first.problem  # a work call's own ending, as it would be without threads
        raise first
    return results  # type: ignore[return-value]  # every item has its result


def cores() -> list[int]:
    """The cores this tool may run on."""
    return sorted(os.sched_getaffinity(0))


def own_cores() -> Callable[[], None]:
    """A start for worker threads: each takes the next core and keeps to it, and so does every
    program it starts (a thread or child inherits its thread's affinity); one core each while
    there are no more threads than cores."""
    free = itertools.cycle(cores())
    lock = threading.Lock()

    def take() -> None:
        with lock:
            core = next(free)
        os.sched_setaffinity(0, {core})  # 0: this thread alone

    return take
