"""Development backend of the Tornavel overlay: a small loopback HTTP/1.0 server."""
