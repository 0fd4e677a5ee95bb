// The drawing layer's strokes: drawing on a 2D context and the eraser's hit test.

const CABECA = 18;
const TOLERANCIA2 = 14 * 14;

// The two back corners of an arrow head at b pointing away from a.
export function cabecaSeta(a, b) {
  const th = Math.atan2(b.y - a.y, b.x - a.x);
  return [
    { x: b.x - CABECA * Math.cos(th - 0.45), y: b.y - CABECA * Math.sin(th - 0.45) },
    { x: b.x - CABECA * Math.cos(th + 0.45), y: b.y - CABECA * Math.sin(th + 0.45) },
  ];
}

export function fimHasteSeta(a, b) {
  const th = Math.atan2(b.y - a.y, b.x - a.x);
  return { x: b.x - 0.6 * CABECA * Math.cos(th), y: b.y - 0.6 * CABECA * Math.sin(th) };
}

function distancia2(p, a, b) {
  const vx = b.x - a.x;
  const vy = b.y - a.y;
  const l2 = vx * vx + vy * vy || 1;
  const t = Math.max(0, Math.min(1, ((p.x - a.x) * vx + (p.y - a.y) * vy) / l2));
  const dx = a.x + t * vx - p.x;
  const dy = a.y + t * vy - p.y;
  return dx * dx + dy * dy;
}

function segmentos(traco) {
  const pts = traco.pts;
  if (pts.length === 1) return [[pts[0], pts[0]]];
  if (traco.f === 'retangulo') {
    const a = pts[0];
    const c = pts[pts.length - 1];
    const b = { x: c.x, y: a.y };
    const d = { x: a.x, y: c.y };
    return [
      [a, b],
      [b, c],
      [c, d],
      [d, a],
    ];
  }
  const s = [];
  for (let i = 1; i < pts.length; i++) s.push([pts[i - 1], pts[i]]);
  return s;
}

export function atinge(traco, p) {
  return segmentos(traco).some(([a, b]) => distancia2(p, a, b) < TOLERANCIA2);
}

// The strokes that p does not hit (the same list when none is hit).
export function apagar(tracos, p) {
  const resto = tracos.filter((t) => !atinge(t, p));
  return resto.length === tracos.length ? tracos : resto;
}

export function desenharTraco(ctx, traco) {
  const { f, cor, pts } = traco;
  ctx.save();
  ctx.lineCap = 'round';
  ctx.lineJoin = 'round';
  ctx.strokeStyle = cor;
  ctx.fillStyle = cor;
  if (f !== 'marca') {
    ctx.shadowColor = 'rgba(0,0,0,0.35)';
    ctx.shadowBlur = 3;
  }
  const a = pts[0];
  const b = pts[pts.length - 1];
  ctx.beginPath();
  if (f === 'caneta' || f === 'marca') {
    if (f === 'marca') {
      ctx.globalAlpha = 0.35;
      ctx.lineCap = 'butt';
    }
    ctx.lineWidth = f === 'marca' ? 20 : 4;
    ctx.moveTo(a.x, a.y);
    if (pts.length === 1) ctx.lineTo(a.x + 0.1, a.y);
    for (let i = 1; i < pts.length; i++) ctx.lineTo(pts[i].x, pts[i].y);
    ctx.stroke();
  } else if (f === 'retangulo') {
    ctx.lineWidth = 4;
    const x = Math.min(a.x, b.x);
    const y = Math.min(a.y, b.y);
    const w = Math.abs(b.x - a.x);
    const h = Math.abs(b.y - a.y);
    if (ctx.roundRect) ctx.roundRect(x, y, w, h, Math.min(6, w / 2, h / 2));
    else ctx.rect(x, y, w, h);
    ctx.stroke();
  } else if (f === 'seta') {
    ctx.lineWidth = 5;
    const fim = fimHasteSeta(a, b);
    ctx.moveTo(a.x, a.y);
    ctx.lineTo(fim.x, fim.y);
    ctx.stroke();
    const [c1, c2] = cabecaSeta(a, b);
    ctx.beginPath();
    ctx.moveTo(b.x, b.y);
    ctx.lineTo(c1.x, c1.y);
    ctx.lineTo(c2.x, c2.y);
    ctx.closePath();
    ctx.fill();
  }
  ctx.restore();
}

// What drawing a polyline's points `pts` can touch, in CSS pixels: their box
// widened by half the widest line (the highlighter's 20 px) and the pen's
// 3 px shadow, with a pixel to spare for antialiasing.
const MARGEM_TRACO = 10 + 6 + 2;
export function caixaPontos(pts) {
  let x0 = Infinity;
  let y0 = Infinity;
  let x1 = -Infinity;
  let y1 = -Infinity;
  for (const p of pts) {
    x0 = Math.min(x0, p.x);
    y0 = Math.min(y0, p.y);
    x1 = Math.max(x1, p.x);
    y1 = Math.max(y1, p.y);
  }
  return { x0: x0 - MARGEM_TRACO, y0: y0 - MARGEM_TRACO, x1: x1 + MARGEM_TRACO, y1: y1 + MARGEM_TRACO };
}

// The union of two boxes; null stands for the whole canvas.
export function unirCaixas(a, b) {
  if (a === null || b === null) return null;
  if (a === undefined) return b;
  return { x0: Math.min(a.x0, b.x0), y0: Math.min(a.y0, b.y0), x1: Math.max(a.x1, b.x1), y1: Math.max(a.y1, b.y1) };
}
