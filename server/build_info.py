"""The build this backend reports on /health; the shell refuses to run beside another one."""

EDITION = "zarn"
VERSION = "0.5.4"


def health():
    return {"build": {"edition": EDITION, "version": VERSION}}
