package com.quenvora.kovirel.api;

/**
 * One identification candidate.
 *
 * @param templateIndex the index of the gallery template in the gallery list, from 0
 * @param viewIndex the index of the view within that template, from 0, as {@link Template#views()} counts
 * @param score the comparison score of the probe against that view (0..1000 with the stand-in,
 *     higher is more alike)
 */
public record Match(int templateIndex, int viewIndex, int score) {}
