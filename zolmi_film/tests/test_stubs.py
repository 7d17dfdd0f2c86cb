"""The type stubs name what the package has, with the same parameters, and
everything public carries a docstring that help() shows."""

import ast
import inspect
import os

import zolmi_film

STUBS = os.path.join(os.path.dirname(os.path.abspath(zolmi_film.__file__)), "__init__.pyi")


def stub_functions():
    """{(class or None, name): [parameter names]} from the stubs; of a set of
    overloads, the one that names the most."""
    with open(STUBS, encoding="utf-8") as f:
        tree = ast.parse(f.read())
    found = {}

    def add(owner, node):
        a = node.args
        names = [p.arg for p in a.posonlyargs + a.args + a.kwonlyargs]
        names += [f"**{a.kwarg.arg}"] if a.kwarg else []
        key = (owner, node.name)
        if key not in found or len(names) > len(found[key]):
            found[key] = names

    for node in tree.body:
        if isinstance(node, ast.FunctionDef):
            add(None, node)
        elif isinstance(node, ast.ClassDef):
            for item in node.body:
                if isinstance(item, ast.FunctionDef):
                    add(node.name, item)
    return found


def runtime_parameters(fn):
    names = []
    for p in inspect.signature(fn).parameters.values():
        names.append(f"**{p.name}" if p.kind is p.VAR_KEYWORD else p.name)
    return names


def test_the_stubs_give_every_public_callable_its_parameters():
    stubs = stub_functions()
    checked = 0
    for name in zolmi_film.__all__:
        obj = getattr(zolmi_film, name)
        if inspect.isfunction(obj):
            assert stubs.get((None, name)) == runtime_parameters(obj), name
            checked += 1
        elif inspect.isclass(obj) and obj.__module__ == "zolmi_film":
            for attr, member in vars(obj).items():
                # A Transform is made by Plugin.transform, not by its users.
                if attr.startswith("_") and (attr != "__init__" or name == "Transform"):
                    continue
                if inspect.isfunction(member):
                    assert stubs.get((name, attr)) == runtime_parameters(member), f"{name}.{attr}"
                    checked += 1
                elif isinstance(member, property):
                    assert (name, attr) in stubs, f"{name}.{attr}"
    assert checked > 10


def test_everything_public_has_a_docstring():
    missing = []
    for name in zolmi_film.__all__:
        obj = getattr(zolmi_film, name)
        if not (obj.__doc__ or "").strip():
            missing.append(name)
        if inspect.isclass(obj) and obj.__module__ == "zolmi_film":
            for attr, member in vars(obj).items():
                if attr.startswith("_"):
                    continue
                if (inspect.isfunction(member) or isinstance(member, property)) and not (
                        member.__doc__ or "").strip():
                    missing.append(f"{name}.{attr}")
    assert not missing
