"""Threads: the pass lets go of the interpreter lock, and passes on many threads at once give
what one thread gives."""

import concurrent.futures
import threading

from support import rewrite

PAGES = [("<HTML>" + "".join(f"<A HREF='/p{n}/{i}' onclick=x>{i}</A>\n" for i in range(2000)) +
          "</HTML>").encode() for n in range(16)]


def edit(tag):
    for name, _ in tag.attrs:
        if name.startswith("on"):
            del tag[name]
    if tag.name == "a" and "href" in tag:
        tag["href"] = "https://example.org" + tag["href"]


def ticks_during(call):
    """How often another thread's Python loop went round while call ran."""
    counting = threading.Event()
    stop = threading.Event()
    ticks = [0]

    def count():
        counting.set()
        while not stop.is_set():
            ticks[0] += 1

    counter = threading.Thread(target=count)
    counter.start()
    counting.wait()
    try:
        before = ticks[0]
        call()
        return ticks[0] - before
    finally:
        stop.set()
        counter.join()


BIG = b"<p class=x>some text and a <b>tag</b>\n" * 400_000


def test_other_threads_run_while_a_pass_runs():
    # Python code on another thread advances only while the pass does not hold the lock: a
    # pass without a handler holds it only at its start and end.
    assert ticks_during(lambda: rewrite(BIG)) > 0


def test_concurrent_passes_give_what_one_thread_gives():
    alone = [rewrite(page, edit) for page in PAGES]
    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        for _ in range(3):
            assert list(pool.map(lambda page: rewrite(page, edit), PAGES)) == alone


def test_a_handler_exception_stays_on_its_thread():
    class Stop(Exception):
        pass

    def failing(tag):
        if tag.get("href", "").endswith("/1500"):
            raise Stop(tag["href"])

    def job(n):
        try:
            rewrite(PAGES[n], failing if n % 2 else edit)
            return None
        except Stop as e:
            return e.args[0]

    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        results = list(pool.map(job, range(len(PAGES))))
    assert results == [None if n % 2 == 0 else f"/p{n}/1500" for n in range(len(PAGES))]
