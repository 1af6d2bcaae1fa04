"""The tool beside the package: the tests compare the package's documents with its output."""

import json
import os
import subprocess

import pytest


@pytest.fixture(scope="session")
def cli():
    """Runs pellucine-cli with the words given and returns its standard output as bytes."""
    path = os.environ.get("PELLUCINE_CLI")
    if not path:
        pytest.skip("PELLUCINE_CLI names no tool to compare with")

    def run(*words, check=True):
        done = subprocess.run([path, *map(str, words)], capture_output=True, check=False)
        if check and done.returncode != 0:
            raise AssertionError(f"pellucine-cli {' '.join(map(str, words))} exited "
                                 f"{done.returncode}: {done.stderr.decode()}")
        return done.stdout

    return run


@pytest.fixture(scope="session")
def cli_stderr():
    """Runs pellucine-cli expecting a refusal and returns its standard error as text."""
    path = os.environ.get("PELLUCINE_CLI")
    if not path:
        pytest.skip("PELLUCINE_CLI names no tool to compare with")

    def run(*words):
        done = subprocess.run([path, *map(str, words)], capture_output=True, check=False)
        assert done.returncode != 0
        return done.stderr.decode()

    return run


@pytest.fixture(scope="session")
def cli_json(cli):
    """The tool's --json document (one object, or a list for JSON lines)."""

    def run(*words):
        text = cli(*words, "--json")
        try:
            return json.loads(text)
        except json.JSONDecodeError:
            return [json.loads(line) for line in text.splitlines()]

    return run
