"""The page the overlay window shows: a round badge on a transparent background."""

PAGE = """<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Tornavel</title>
<style>
  html, body { margin: 0; height: 100%; background: transparent; overflow: hidden; }
  body { display: flex; align-items: center; justify-content: center; }
  #badge {
    width: 64px; height: 64px; border-radius: 50%;
    display: flex; align-items: center; justify-content: center;
    background: #1f6feb; color: #fff;
    font: 600 32px/1 system-ui, sans-serif;
    box-shadow: 0 2px 8px rgba(0, 0, 0, 0.35);
    user-select: none; cursor: default;
  }
</style>
</head>
<body>
<div id="badge" role="img" aria-label="Tornavel">T</div>
</body>
</html>
"""
