"""What a folder holds, for the browser tests' check that the user's own
files are byte-identical after a run."""

import hashlib
import os


def snapshot(directory):
    """Every file below directory with the SHA-256 of its bytes."""
    files = {}
    for root, _, names in os.walk(directory):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, directory)] = hashlib.sha256(f.read()).hexdigest()
    return files
