export function buildTone3000() {}
