// The icon files are compiled into this library as Qt resources.
