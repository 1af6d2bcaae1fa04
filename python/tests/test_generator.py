"""The generator's values, its integer forms and its errors."""

import numpy as np
import pytest

import pellucine

# One modulus for each way the generator advances: a small product, a power of two, one
# 64-bit word, and a modulus above 2^64 (L'Ecuyer's 2^128-style constants need no table:
# the tool is the reference, and both run the same exact arithmetic).
WIDTHS = [
    ("2147483647", "48271", "0", "1"),
    ("2^32", "69069", "1", "12345"),
    ("2^63-25", "2806196910506780709", "0", "1"),
    ("2^128", "0x2360ed051fc65da44385df649fccf645", "1", "3"),
    ("2^127-1", "2^64+13", "7", "5"),
]


@pytest.mark.parametrize("m,a,c,zo", WIDTHS)
def test_units_and_bits_are_the_streams_values(cli, m, a, c, zo):
    constants = ["--m", m, "--a", a, "--c", c, "--zo", zo, "--count", 1000, "--quiet"]
    doubles = np.frombuffer(cli("stream", *constants, "--format", "double"), dtype="<f8")
    words = np.frombuffer(cli("stream", *constants, "--format", "u32", "--bits", 32), dtype="<u4")
    generator = pellucine.Generator(m, a, c, zo)
    units = generator.units(1000)
    assert units.dtype == np.float64
    np.testing.assert_array_equal(units, doubles)
    generator.restart()
    bits = generator.bits(1000, 32)
    assert bits.dtype == np.uint32
    np.testing.assert_array_equal(bits, words)


def test_python_ints_and_texts_give_the_same_generator():
    by_text = pellucine.Generator("2^127-1", "2^64+13", "7", "5")
    by_int = pellucine.Generator(2**127 - 1, 2**64 + 13, 7, 5)
    assert (by_int.m, by_int.a, by_int.c, by_int.zo) == (2**127 - 1, 2**64 + 13, 7, 5)
    np.testing.assert_array_equal(by_text.units(50), by_int.units(50))
    assert pellucine.Generator(2**128, 3).m == 2**128


def test_jump_equals_stepping_and_state_is_exact():
    stepped = pellucine.Generator(2**127 - 1, 2**64 + 13, 7, 5)
    stepped.units(1234)
    jumped = pellucine.Generator(2**127 - 1, 2**64 + 13, 7, 5)
    jumped.jump(1234)
    assert jumped.state == stepped.state
    assert isinstance(jumped.state, int) and jumped.state > 2**64
    # A jump by the period comes back: M prime, A of full order is not needed, 0 steps is.
    g = pellucine.Generator(2**31 - 1, 48271)
    g.jump(2**31 - 2)  # the order of 48271 mod 2^31 - 1 is 2^31 - 2 (a primitive root)
    assert g.state == 1
    g.state = 2**31  # taken mod M
    assert g.state == 1


def test_units_and_bits_continue_where_the_last_call_ended():
    g = pellucine.Generator()
    first = np.concatenate([g.units(3), g.units(4)])
    g.restart()
    np.testing.assert_array_equal(first, g.units(7))
    assert g.bits(5, 40).dtype == np.uint64
    assert g.units(0).shape == (0,)


def test_the_dialogs_arithmetic_takes_fractions():
    g = pellucine.Generator(m=160000000.5, a=5, c=3, zo=7)
    assert g.arithmetic == "dialog"
    assert g.units(3).shape == (3,)
    with pytest.raises(ValueError, match="integer arithmetic"):
        g.bits(3)


def test_constants_taken_mod_m_are_noted():
    assert pellucine.Generator(m=10, a=13, c=0, zo=1).notes == ["A 13 is taken mod M: 3"]


# Each text refused as `pellucine-cli stream --m TEXT` refuses it, after "option '--m': ".
@pytest.mark.parametrize("text,error", [
    ("2^129", OverflowError),
    ("1e40", OverflowError),
    ("twelve", ValueError),
    ("2^31-1.5", ValueError),
    ("0x", ValueError),
])
def test_texts_are_refused_with_the_tools_reason(cli_stderr, text, error):
    tool = cli_stderr("stream", "--m", text, "--arithmetic", "integer", "--count", 1)
    with pytest.raises(error) as raised:
        pellucine.Generator(m=text, arithmetic="integer")
    assert "option '--m': " + str(raised.value).removeprefix("m: ") in tool


@pytest.mark.parametrize("kwargs,error,words", [
    ({"m": 2**128 + 1}, OverflowError, "m: '340282366920938463463374607431768211457' is above 2^128"),
    ({"m": 0}, ValueError, "M must be at least 1: there is no arithmetic mod 0"),
    ({"a": "1.5", "arithmetic": "integer"}, ValueError, "(arithmetic='dialog' takes it)"),
    ({"arithmetic": "exact"}, ValueError, "'exact' is not one of integer, dialog"),
    ({"m": [7]}, TypeError, "m: "),
    ({"m": "twelve", "arithmetic": "dialog"}, ValueError, "m: 'twelve' is not a number"),
    ({"m": "2^64+1", "arithmetic": "dialog"}, ValueError, "has no exact double"),
])
def test_arguments_refused(kwargs, error, words):
    with pytest.raises(error) as raised:
        pellucine.Generator(**kwargs)
    assert words in str(raised.value)
