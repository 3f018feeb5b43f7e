.pragma library

// Lumenhall's brand colours.
var primary = "#ff5722";
var primaryHover = "#e74f1e";
var text = "#0d152d";
var caption = "#737885";
var background = "#14193a";
