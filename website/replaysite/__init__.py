"""A local stand-in for the Tarnwick replay website, to try the game plugin against."""
