export function buildSetup() {}
