# The compiled part of polywind: its functions, as polywind itself gives them.
from os import PathLike
from typing import Any, Dict, List, Literal, Optional, Sequence, Tuple, Union, overload

import numpy
from numpy.typing import ArrayLike, NDArray

from . import Mesh

__version__: str

class MeshError(ValueError):
    kind: Literal["format", "invalid", "conflict"]

_Path = Union[str, bytes, PathLike]
_Faces = Union[ArrayLike, Sequence[Sequence[int]]]
_Rule = Literal["outward", "like_first", "each_first"]
_Format = Literal["text", "txt", "stl", "obj", "ply", "off"]
_Encoding = Literal["text", "ascii", "little_endian", "binary", "big_endian"]

@overload
def check(points: ArrayLike, faces: _Faces) -> Dict[str, Any]: ...
@overload
def check(points: Mesh) -> Dict[str, Any]: ...
@overload
def orient(points: ArrayLike, faces: _Faces, rule: _Rule = "outward", *,
           out: Optional[Any] = None, keep_going: bool = False
           ) -> Tuple[Union[NDArray[Any], List[List[int]]], NDArray[numpy.bool_]]: ...
@overload
def orient(points: Mesh, faces: None = None, rule: _Rule = "outward", *,
           out: Optional[Any] = None, keep_going: bool = False
           ) -> Tuple[Union[NDArray[Any], List[List[int]]], NDArray[numpy.bool_]]: ...
def read(path: _Path, format: Optional[_Format] = None) -> Mesh: ...
@overload
def write(path: _Path, points: ArrayLike, faces: _Faces, *,
          normals: Optional[ArrayLike] = None, texcoords: Optional[ArrayLike] = None,
          colours: Optional[ArrayLike] = None, face_colours: Optional[ArrayLike] = None,
          format: Optional[_Format] = None, encoding: Optional[_Encoding] = None,
          strict: bool = False) -> None: ...
@overload
def write(path: _Path, points: Mesh, faces: None = None, *,
          format: Optional[_Format] = None, encoding: Optional[_Encoding] = None,
          strict: bool = False) -> None: ...
def read_triangles(path: _Path) -> NDArray[numpy.float32]: ...
def write_triangles(path: _Path, triangles: ArrayLike) -> None: ...
