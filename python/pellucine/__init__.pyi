# Type stubs of the package pellucine, for editors and type checkers.
from typing import Any, Callable, Optional, Sequence, Union

import numpy as np
import numpy.typing as npt

from ._core import TESTS as TESTS, Generator as Generator

__version__: str

Whole = Union[int, str]
Progress = Optional[Callable[[int, int], Any]]
Source = Union[Generator, npt.NDArray[Any], Callable[[int], npt.NDArray[Any]]]

class Result:
    def to_dict(self) -> dict[str, Any]: ...
    def __getattr__(self, name: str) -> Any: ...

class AnalysisResult(Result): ...
class FitResult(Result): ...
class BatteryResult(Result): ...

class SearchResult(Result):
    multipliers: list[dict[str, Any]]
    def to_lines(self) -> list[dict[str, Any]]: ...

def analyze(generator: Optional[Generator] = None, *, m: Optional[Whole | float] = None,
            a: Optional[Whole | float] = None, c: Optional[Whole | float] = None,
            zo: Optional[Whole | float] = None, arithmetic: Optional[str] = None,
            dimensions: int = 8, normalize: str = "best",
            projections: Optional[Sequence[int]] = None) -> AnalysisResult: ...

def search(m: Whole, *, c: Optional[Whole] = None, multiplicative: bool = False,
           projections: Optional[Sequence[int]] = None, dimensions: Optional[int] = None,
           normalize: str = "best", best: Optional[int] = None, from_: Optional[Whole] = None,
           to: Optional[Whole] = None, random: Optional[int] = None,
           random_seed: Optional[int] = None, near_sqrt: Optional[int] = None,
           threads: Optional[int] = None, shard: Optional[tuple[int, int]] = None,
           progress: Progress = None) -> SearchResult: ...

def sample(distribution: str, count: Optional[int] = None, *, min: Optional[float] = None,
           max: Optional[float] = None, mean: Optional[float] = None,
           mode: Optional[float] = None, scale: Optional[float] = None,
           shape: Optional[float] = None, sd: Optional[float] = None,
           location: Optional[float] = None, meanlog: Optional[float] = None,
           sdlog: Optional[float] = None, shape1: Optional[float] = None,
           shape2: Optional[float] = None, df: Optional[float] = None,
           generator: Optional[Generator] = None,
           progress: Progress = None) -> npt.NDArray[np.float64]: ...

def fit(samples: Optional[npt.ArrayLike] = None, distribution: str = "uniform", *,
        count: Optional[int] = None, min: Optional[float] = None, max: Optional[float] = None,
        mean: Optional[float] = None, mode: Optional[float] = None,
        scale: Optional[float] = None, shape: Optional[float] = None,
        sd: Optional[float] = None, location: Optional[float] = None,
        meanlog: Optional[float] = None, sdlog: Optional[float] = None,
        shape1: Optional[float] = None, shape2: Optional[float] = None,
        df: Optional[float] = None, generator: Optional[Generator] = None,
        bins: Optional[int] = None, estimate: bool = False, estimate_bounds: bool = False,
        bootstrap: Optional[int] = None, bootstrap_seed: Optional[int] = None,
        alpha: Optional[float] = None, threads: Optional[int] = None,
        progress: Progress = None) -> FitResult: ...

def battery(source: Optional[Source] = None, *, level: Optional[str] = None,
            tests: Optional[Sequence[str]] = None, max_values: Optional[int] = None,
            threads: Optional[int] = None, progress: Progress = None) -> BatteryResult: ...
