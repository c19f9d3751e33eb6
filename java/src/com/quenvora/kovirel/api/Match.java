package com.quenvora.kovirel.api;

/**
 * One identification candidate.
 *
 * @param templateIndex the index of the gallery template, in the gallery's order
 * @param viewIndex the index of the view within that template
 * @param score the comparison score of the probe against that view (0..1000 with the stand-in,
 *     higher is more alike)
 */
public record Match(int templateIndex, int viewIndex, int score) {}
