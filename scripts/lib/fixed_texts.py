"""fixed_texts - the hook's fixed texts (its log lines, the registry keys and file names it reads), read from the C++.

sharedprocs/FixedTexts.h is their one home: the library logs and reads them
from there, and this module parses that header, so that the conformance run
expects exactly what the library says. Each text is a `constexpr` pointer to
one string literal (or adjacent ones); only \\\\ and \\" are escaped in them.
"""

import os
import re

HEADER = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, "sharedprocs", "FixedTexts.h")

_STATEMENT = re.compile(r'\binline\s+constexpr\b(?:[^;"]|"(?:[^"\\\n]|\\.)*")*;')
_DEFINITION = re.compile(r'inline\s+constexpr\s+const\s+char(?:16_t)?\s*\*\s*(\w+)\s*=\s*((?:u?"(?:[^"\\\n]|\\.)*"\s*)+);')
_LITERAL = re.compile(r'u?"((?:[^"\\\n]|\\.)*)"')
_ESCAPE = re.compile(r"\\(.)")


def _unescape(body, name):
    def one(match):
        if match.group(1) not in '\\"':
            raise ValueError("%s: the escape \\%s in %s is not one this parser reads" % (HEADER, match.group(1), name))
        return match.group(1)
    return _ESCAPE.sub(one, body)


def parse(source):
    """Every text the header defines, by its C++ name ("LogPrefix", "kCopyFailed", ...).

    A definition in another form is an error, never a text left out."""
    texts = {}
    for statement in _STATEMENT.finditer(source):
        definition = _DEFINITION.fullmatch(statement.group(0))
        if not definition:
            raise ValueError("%s: not a text this parser reads: %s" % (HEADER, statement.group(0)))
        name = definition.group(1)
        texts[name] = "".join(_unescape(literal, name) for literal in _LITERAL.findall(definition.group(2)))
    return texts


def _read():
    with open(HEADER, encoding="utf-8") as header:
        return parse(header.read())


TEXTS = _read()


def text(name):
    """The text of the header's constant `name`; a name the header does not define is an error."""
    try:
        return TEXTS[name]
    except KeyError:
        raise KeyError("%s defines no text %s" % (HEADER, name)) from None


def piece(name):
    """A path piece of the header's (each begins with one backslash), as its names: "\\A\\B" -> ["A", "B"]."""
    return [part for part in text(name).split("\\") if part]


LOG_PREFIX = text("LogPrefix")
APP_PATHS_KEY = text("kAppPathsKey")
MOZILLA_KEY = text("kMozillaKey")
PLUGIN_SUB_PATH = piece("kPluginSubPath")  # the folders below INSTALLDIR that hold the product's plug-in
PLUGIN = piece("kPluginFile")[-1]  # the plug-in's file name
PLUGINS_FOLDER = piece("kFirefoxPluginFile")[0]  # Firefox's folder of plug-ins
EXTENSIONS_FOLDER = piece("kExtensionsFolder")[0]  # Firefox's folder of extensions
EXTENSION = text("kOldExtensionId")  # the old extension's folder in it
