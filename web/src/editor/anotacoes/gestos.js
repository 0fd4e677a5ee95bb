// What a pointer gesture on an annotation in the preview does to its fields;
// travel (dx, dy) is in fractions of the recording.

// Fields after dragging corner n of the box by (dx, dy) (fractions of the recording).
export function redimensionar(a, canto, dx, dy) {
  let esq = Math.min(a.x, a.x + a.w), dir = Math.max(a.x, a.x + a.w);
  let topo = Math.min(a.y, a.y + a.h), base = Math.max(a.y, a.y + a.h);
  if (canto === 0 || canto === 3) esq += dx;
  else dir += dx;
  if (canto === 0 || canto === 1) topo += dy;
  else base += dy;
  return {
    x: Math.min(esq, dir),
    y: Math.min(topo, base),
    w: Math.max(0.01, Math.abs(dir - esq)),
    h: Math.max(0.01, Math.abs(base - topo)),
  };
}

// The fields a gesture gives for a pointer travel of (dx, dy).
export function camposDoGesto(tipo, a, dx, dy) {
  if (tipo === 'mover') return { x: a.x + dx, y: a.y + dy };
  if (tipo === 'inicio') return { x: a.x + dx, y: a.y + dy, w: a.w - dx, h: a.h - dy };
  if (tipo === 'fim') return { w: a.w + dx, h: a.h + dy };
  return redimensionar(a, tipo, dx, dy);
}
