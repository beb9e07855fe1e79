"""fixed_texts - the hook's fixed texts (its log lines, the registry keys and file names it reads), read from their data.

sharedprocs/fixed-texts.json is their one home: the build makes it into the
header that the library logs and reads them from, and this module reads the
same file (data_tables.load), so that the conformance run expects exactly
what the library says.
"""

import os

import data_tables

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, "sharedprocs", "fixed-texts.json")


def _read():
    return {row["name"]: row["text"] for rows in data_tables.load(DATA).values() for row in rows}


TEXTS = _read()


def text(name):
    """The text of the row `name` ("LogPrefix", "kCopyFailed", ...); a name the data file does not have is an error."""
    try:
        return TEXTS[name]
    except KeyError:
        raise KeyError("%s has no text %s" % (DATA, name)) from None


def piece(name):
    """A path piece of the texts (each begins with one backslash), as its names: "\\A\\B" -> ["A", "B"]."""
    return [part for part in text(name).split("\\") if part]


LOG_PREFIX = text("LogPrefix")
APP_PATHS_KEY = text("kAppPathsKey")
MOZILLA_KEY = text("kMozillaKey")
PLUGIN_SUB_PATH = piece("kPluginSubPath")  # the folders below INSTALLDIR that hold the product's plug-in
PLUGIN = piece("kPluginFile")[-1]  # the plug-in's file name
PLUGINS_FOLDER = piece("kFirefoxPluginFile")[0]  # Firefox's folder of plug-ins
EXTENSIONS_FOLDER = piece("kExtensionsFolder")[0]  # Firefox's folder of extensions
EXTENSION = text("kOldExtensionId")  # the old extension's folder in it
