// One animation step of the credits: 24 px per second upwards while the
// mouse is not over them, a long pause counting as at most 100 ms, and the
// second copy taking the first one's place without a jump.
export function passoCreditos(deslocamento, dtMs, pausado, alturaCopia) {
  if (pausado) return deslocamento;
  let d = deslocamento - 24 * (Math.min(dtMs, 100) / 1000);
  if (alturaCopia > 0 && d <= -alturaCopia) d += alturaCopia;
  return d;
}
