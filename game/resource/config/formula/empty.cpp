// Ordinary-battle rules live beside this file.
