"""Measurements of the package beside numpy, outside CI.

    PYTHONPATH=build/native/python /usr/bin/python3 python/bench/benchmark.py

Prints the machine's load beside each figure: the rate of Generator.units against numpy's
default_rng().random, the battery on a callable against the same words from an array, and
four threads calling search at once against one.
"""

import os
import threading
import time

import numpy as np

import pellucine


def best_of(repeats, call):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return min(times)


def load():
    return "load %.2f %.2f %.2f" % os.getloadavg()


def units_against_numpy(n=10**7):
    generator = pellucine.Generator()
    rng = np.random.default_rng()
    ours = best_of(7, lambda: generator.units(n))
    theirs = best_of(7, lambda: rng.random(n))
    print(f"units({n}): {ours * 1e3:.1f} ms, numpy random({n}): {theirs * 1e3:.1f} ms, "
          f"ours / numpy {ours / theirs:.2f} ({load()})")


def battery_callable_against_array(words=2**24):
    data = np.random.PCG64(1).random_raw(words // 2)  # uint64: two words each
    tests = None
    array_time = best_of(3, lambda: pellucine.battery(data, max_values=words, tests=tests,
                                                      threads=4))

    def from_callable():
        at = [0]

        def block(count):
            n = max(1, count // 2)
            piece = data[at[0]:at[0] + n]
            at[0] += n
            return piece

        return pellucine.battery(block, max_values=words, tests=tests, threads=4)

    callable_time = best_of(3, from_callable)
    raw_time = best_of(3, lambda: pellucine.battery(np.random.PCG64(1).random_raw,
                                                    max_values=words, threads=4))
    print(f"battery of {words} words: array {array_time:.2f} s, callable of the same words "
          f"{callable_time:.2f} s ({callable_time / array_time:.2f}x), PCG64.random_raw "
          f"{raw_time:.2f} s ({raw_time / array_time:.2f}x) ({load()})")


def threads_of_search(count=4):
    kwargs = {"m": 2**64, "random": 40000, "dimensions": 8, "threads": 1}
    one = best_of(2, lambda: pellucine.search(**kwargs))

    def together():
        threads = [threading.Thread(target=pellucine.search, kwargs=kwargs) for _ in range(count)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()

    many = best_of(2, together)
    print(f"search on 1 thread: {one:.2f} s; {count} Python threads at once: {many:.2f} s "
          f"({many / one:.2f}x one, {count}x would be serial) ({load()})")


if __name__ == "__main__":
    print(f"{os.cpu_count()} cores, numpy {np.__version__}")
    units_against_numpy()
    battery_callable_against_array()
    threads_of_search()
