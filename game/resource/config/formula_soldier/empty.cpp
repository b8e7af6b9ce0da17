// Soldier-battle rules live beside this file.
