// Rule bodies shared by the ordinary and the soldier battles.
