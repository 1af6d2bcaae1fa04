"""Each result's to_dict() is the tool's --json for the same inputs."""

import numpy as np
import pytest

import pellucine


@pytest.mark.parametrize("words,call", [
    # The minimal standard generator, RANDU, and a modulus beyond 64 bits with projections.
    (["--m", "2^31-1", "--a", 48271, "--c", 0, "--zo", 1],
     lambda: pellucine.analyze(pellucine.Generator("2^31-1", 48271))),
    (["--m", 2**31, "--a", 65539, "--c", 0, "--zo", 1, "--dimensions", 4],
     lambda: pellucine.analyze(pellucine.Generator(2**31, 65539), dimensions=4)),
    (["--m", "2^127-1", "--a", "2^64+13", "--c", 7, "--zo", 5, "--projections", "6,8",
      "--normalize", "rogers"],
     lambda: pellucine.analyze(pellucine.Generator(2**127 - 1, 2**64 + 13, 7, 5),
                               projections=[6, 8], normalize="rogers")),
    # The tool's own defaults for each constant not given.
    ([], lambda: pellucine.analyze()),
    (["--m", 2**20], lambda: pellucine.analyze(m=2**20)),
])
def test_analyze(cli_json, words, call):
    assert call().to_dict() == cli_json("analyze", *words)


def test_analyze_keeps_wide_integers_exact():
    document = pellucine.analyze(pellucine.Generator(2**127 - 1, 2**64 + 13, 7, 5)).to_dict()
    assert document["generator"]["m"] == 2**127 - 1
    assert isinstance(document["generator"]["m"], int)


@pytest.mark.parametrize("words,kwargs", [
    (["--m", "2^31-1", "--from", 48000, "--to", 48300, "--best", 3, "--dimensions", 4],
     {"m": "2^31-1", "from_": 48000, "to": 48300, "best": 3, "dimensions": 4}),
    (["--m", 2**64, "--c", 1, "--random", 200, "--random-seed", 9, "--projections", "4,6"],
     {"m": 2**64, "c": 1, "random": 200, "random_seed": 9, "projections": [4, 6]}),
    (["--m", 2**40, "--near-sqrt", 50, "--shard", "2/3"],
     {"m": 2**40, "near_sqrt": 50, "shard": (2, 3)}),
    (["--m", 2**40, "--near-sqrt", 50, "--shard", "3/3"],
     {"m": 2**40, "near_sqrt": 50, "shard": "3/3"}),
])
def test_search(cli_json, words, kwargs):
    result = pellucine.search(**kwargs)
    assert result.to_lines() == cli_json("search", *words, "--quiet")
    assert result.multipliers == result.to_lines()[1:]
    ranks = [entry["rank"] for entry in result.multipliers]
    assert ranks == list(range(1, len(ranks) + 1))


@pytest.mark.parametrize("words,kwargs", [
    (["--distribution", "uniform", "--count", 500],
     {"distribution": "uniform", "count": 500}),
    (["--distribution", "normal", "--count", 400, "--mean", 2, "--sd", 3, "--estimate",
      "--bootstrap", 50, "--bootstrap-seed", 7, "--m", "2^32", "--a", 69069, "--c", 1],
     {"distribution": "normal", "count": 400, "mean": 2, "sd": 3, "estimate": True,
      "bootstrap": 50, "bootstrap_seed": 7,
      "generator": pellucine.Generator("2^32", 69069, 1)}),
    (["--distribution", "triangular", "--min", 0, "--max", 2, "--mode", 0.5, "--count", 300,
      "--bins", 12, "--alpha", 0.05],
     {"distribution": "triangular", "min": 0, "max": 2, "mode": 0.5, "count": 300,
      "bins": 12, "alpha": 0.05}),
])
def test_fit_of_drawn_samples(cli_json, words, kwargs):
    assert pellucine.fit(None, **kwargs).to_dict() == cli_json("fit", *words, "--quiet")


def test_fit_of_an_array_is_the_fit_of_the_same_values_from_a_file(cli_json, tmp_path):
    values = pellucine.sample("exponential", 600, mean=2.0)
    path = tmp_path / "values.txt"
    path.write_text("".join(f"{x!r}\n" for x in values.tolist()))
    tool = cli_json("fit", "--distribution", "exponential", "--estimate", "--bootstrap", 40,
                    "--input", path, "--input-format", "text", "--quiet")
    ours = pellucine.fit(values, "exponential", estimate=True, bootstrap=40).to_dict()
    assert ours.pop("input")["file"] == "(array)"
    tool.pop("input")
    assert ours == tool


@pytest.mark.parametrize("words,kwargs", [
    (["--distribution", "normal", "--count", 1000, "--mean", 1, "--sd", 2],
     {"distribution": "normal", "count": 1000, "mean": 1, "sd": 2}),
    (["--distribution", "weibull", "--count", 100, "--scale", 2, "--shape", 1.5,
      "--m", "2^127-1", "--a", "2^64+13", "--c", 7, "--zo", 5],
     {"distribution": "weibull", "count": 100, "scale": 2, "shape": 1.5,
      "generator": pellucine.Generator(2**127 - 1, 2**64 + 13, 7, 5)}),
])
def test_sample_equals_the_sample_command(cli, words, kwargs):
    tool = np.array([float(line) for line in cli("sample", *words, "--quiet").split()])
    ours = pellucine.sample(**kwargs)
    assert ours.dtype == np.float64
    np.testing.assert_array_equal(ours, tool)


# Threads given: the default follows the free cores, which change from run to run.
SMALL_BATTERY = ["--max-values", 2**15, "--threads", 2, "--tests", "equidistribution,serial-pairs,gap,runs-up,birthday-2"]


@pytest.mark.parametrize("words,generator", [
    (["--m", "2^31-1", "--a", 48271], pellucine.Generator("2^31-1", 48271)),
    (["--m", 2**31, "--a", 65539, "--c", 0], pellucine.Generator(2**31, 65539)),
])
def test_battery_of_a_generator(cli_json, words, generator):
    result = pellucine.battery(generator, max_values=2**15, threads=2, tests=["equidistribution", "serial-pairs", "gap", "runs-up", "birthday-2"])
    assert result.to_dict() == cli_json("test", *words, *SMALL_BATTERY, "--quiet")


def test_battery_of_words_is_the_tools_test_of_the_same_u32_file(cli_json, tmp_path):
    words = np.random.PCG64(5).random_raw(2**14).astype(np.uint64)  # 2^15 words
    path = tmp_path / "words.u32"
    path.write_bytes(words.astype("<u8").tobytes())
    tool = cli_json("test", "--input", path, "--input-format", "u32", *SMALL_BATTERY, "--quiet")
    tests = ["equidistribution", "serial-pairs", "gap", "runs-up", "birthday-2"]
    from_array = pellucine.battery(words, max_values=2**15, threads=2, tests=tests).to_dict()
    blocks = iter([words[: 2**13], words[2**13:], np.empty(0, np.uint32)])
    from_callable = pellucine.battery(lambda count: next(blocks), max_values=2**15,
                                      threads=2, tests=tests).to_dict()
    for ours in (from_array, from_callable):
        ours.pop("source")
        assert ours == {key: value for key, value in tool.items() if key != "source"}
