import os
from typing import Any, Dict, Iterable, List, Mapping, Optional, Tuple, Union, overload

import numpy as np
import numpy.typing as npt

__all__ = [
    "CheckResult",
    "Parameter",
    "Plugin",
    "PluginClass",
    "PluginFault",
    "Transform",
    "find_host_tool",
    "find_plugin",
]

_Points = npt.ArrayLike
_Float64Array = npt.NDArray[np.float64]
# A frame number, or one integer frame per point.
_Frame = Union[None, int, npt.ArrayLike]
# An animation file's path, or a mapping of frame to the parameters keyed there.
_Animation = Union[None, str, "os.PathLike[str]", Mapping[int, Mapping[str, Any]]]

class PluginFault(RuntimeError): ...

def find_plugin(path: Optional[str] = ...) -> str: ...
def find_host_tool() -> str: ...

class Parameter:
    name: str
    kind: str
    default: Union[float, bool]
    description: str
    def __init__(self, name: str, kind: str, default: Union[float, bool],
                 description: str) -> None: ...

class PluginClass:
    name: str
    id: int
    parameters: Tuple[Parameter, ...]
    def __init__(self, name: str, id: int, parameters: Tuple[Parameter, ...]) -> None: ...

class CheckResult:
    name: str
    class_name: Optional[str]
    status: str
    detail: str
    seconds: float
    def __init__(self, name: str, class_name: Optional[str], status: str, detail: str,
                 seconds: float) -> None: ...

class Transform:
    @property
    def width(self) -> int: ...
    @property
    def height(self) -> int: ...
    @property
    def parameters(self) -> Dict[str, Any]: ...
    @property
    def animated(self) -> bool: ...
    @overload
    def map(self, xy: _Points, y: None = ..., *, frame: _Frame = ..., single: bool = ...,
            threads: Optional[int] = ...,
            out: Optional[_Float64Array] = ...) -> _Float64Array: ...
    @overload
    def map(self, xy: _Points, y: _Points, *, frame: _Frame = ..., single: bool = ...,
            threads: Optional[int] = ...,
            out: Optional[Tuple[_Float64Array, _Float64Array]] = ...
            ) -> Tuple[_Float64Array, _Float64Array]: ...
    @overload
    def inverse(self, xy: _Points, y: None = ..., *,
                frame: Optional[int] = ...) -> _Float64Array: ...
    @overload
    def inverse(self, xy: _Points, y: _Points, *,
                frame: Optional[int] = ...) -> Tuple[_Float64Array, _Float64Array]: ...
    def matrix(self, frame: Optional[int] = ...) -> _Float64Array: ...
    def inverse_matrix(self, frame: Optional[int] = ...) -> _Float64Array: ...
    def stmap(self, origin: str = ..., *, frame: Optional[int] = ...,
              threads: Optional[int] = ...) -> npt.NDArray[np.float32]: ...

class Plugin:
    def __init__(self, path: Optional[str] = ..., *, host_tool: Optional[str] = ...) -> None: ...
    @property
    def path(self) -> str: ...
    @property
    def name(self) -> str: ...
    @property
    def description(self) -> str: ...
    @property
    def version(self) -> str: ...
    @property
    def classes(self) -> Tuple[PluginClass, ...]: ...
    def transform(self, width: int = ..., height: int = ..., *, anim: _Animation = ...,
                  frames: Optional[npt.ArrayLike] = ..., **params: Any) -> Transform: ...
    def check_names(self) -> List[str]: ...
    def validate(self, only: Union[None, str, Iterable[str]] = ...,
                 skip: Union[None, str, Iterable[str]] = ...,
                 timeout: int = ..., strict: bool = ...) -> List[CheckResult]: ...
