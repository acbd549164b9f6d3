// The capture kit: preferences, files, encoding, screen geometry and the capture service.
