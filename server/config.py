"""Where the backend listens and where it keeps its state, from its environment."""

import os
from pathlib import Path

DEFAULT_PORT = "8420"
REPO_ROOT = Path(__file__).resolve().parent.parent


class ConfigError(Exception):
    pass


def listen_port(environ=os.environ):
    """TORNAVEL_SERVER_PORT (default 8420): a decimal number from 1 to 65535.

    The shell passes its port text unchanged; one leading "+" and leading zeros are numbers it
    can reach, anything else is refused here rather than guessed at.
    """
    text = environ.get("TORNAVEL_SERVER_PORT", DEFAULT_PORT)
    digits = text[1:] if text.startswith("+") else text
    if not digits or not all("0" <= c <= "9" for c in digits):
        raise ConfigError(f"TORNAVEL_SERVER_PORT is not a port number: {text!r}")
    port = int(digits)
    if not 1 <= port <= 65535:
        raise ConfigError(f"TORNAVEL_SERVER_PORT is out of range: {text!r}")
    return port


def state_dir(environ=os.environb):
    """$TORNAVEL_RUNTIME_DIR/state when that is set and not empty, else <repo root>/state."""
    runtime = environ.get(b"TORNAVEL_RUNTIME_DIR")
    if runtime:
        return Path(os.fsdecode(runtime)) / "state"
    return REPO_ROOT / "state"
