package com.quenvora.kovirel;

/** One identification candidate: which gallery template and which of its views matched. */
public class Candidate {
    public int fmd_index;
    public int view_index;

    /** Makes an array of {@code n} fresh candidates, ready to pass to {@code QvmxIdentify}. */
    public static Candidate[] array(int n) {
        Candidate[] c = new Candidate[n];
        for (int i = 0; i < n; i++) {
            c[i] = new Candidate();
        }
        return c;
    }

    @Override
    public String toString() {
        return "Candidate{fmd_index=" + fmd_index + ", view_index=" + view_index + "}";
    }
}
